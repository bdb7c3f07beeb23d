// The file-manager page of the home page, driven offscreen through the real
// root view: rows from the three sources, the filters, pages of twenty, the
// gallery, and every entry of the file menus of the file manager and of a
// cloud conversation's file.

#include "cloud/account/user_provider.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/shell/file_hand_off.h"
#include "core/state/container.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "home/files/cloud_file_actions.h"
#include "home/files/cloud_file_menu_handler.h"
#include "home/files/file_menu_actions.h"
#include "home/media/media_entry.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/await_future.h"
#include "support/file_rows.h"
#include "support/qml_app.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QPromise>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace kvr;
using kvr::test::await;
using Rows = kvr::test::FileRows;

namespace {

// Records the folders the menus ask the desktop to show.
// Takes the desktop's opening of files (QDesktopServices), counting them.
struct OpenedUrls : QObject {
    Q_OBJECT
public:
    // Kept in order of arrival with repeats, so the size is the number of openings.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the name given to setUrlHandler(), so a rename compiles
    // but breaks the link at run time.
    void open(const QUrl &url) { urls.append(url); }
};

// Replaces the desktop behind the file menus: openFile() reports success without noting anything,
// and folder requests are recorded instead of opening a window.
struct RecordingHandOff : FileHandOff {
    // File name and folder of each request. Nothing empties it between cases, so rowMenuEntries(),
    // which expects exactly one entry, relies on running before cloudFileActions() adds its own.
    QList<QPair<QString, QString>> folders;
    bool openFile(const QString &) override { return true; }
    void openFolder(const std::optional<QString> &fileName, const QString &folder) override
    {
        // A request without a file name is recorded with an empty one.
        folders.append({fileName.value_or(QString()), folder});
    }
};

// The cloud conversation's side of a file menu, answering as told.
struct FakeCloudFileActions : CloudFileActions {
    // Each request is kept, so a test can tell from the size whether the handler reached the
    // conversation at all.
    QList<MsgFileData> downloads;
    QList<QPair<QString, bool>> deletions; // message id, cloud message
    // Read when deleteMessage() is called; set it to false beforehand to play a deletion that
    // fails.
    bool deleteSucceeds = true;
    QFuture<void> download(const MsgFileData &file) override
    {
        downloads.append(file);
        // The future is already finished, so a test awaiting the handler isn't held up here.
        return QtFuture::makeReadyFuture();
    }
    QFuture<bool> deleteMessage(const MsgFileData &file, bool isRemoteMsg) override
    {
        // Recorded before the answer is given, so a failing deletion is counted as well.
        deletions.append({file.msgId, isRemoteMsg});
        return QtFuture::makeReadyFuture(deleteSucceeds);
    }
};

} // namespace

// Cases store file records through the Rows helpers, make the tab read them again, and then click
// and read the page by object name. The app, the recorded toasts, the folder requests and the
// files under m_dir are shared by the whole class, and the cases run in the order they are
// declared. A case that sets a filter puts it back, because seed() counts the rows on the page and
// a filter left on could hide some. Menu results are checked where they land: clipboard, outbox,
// navigator, disk or database.
class FileManagerTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    // Lent to the file menus by address from initTestCase() to cleanupTestCase(), so it has to
    // stay alive between the two.
    RecordingHandOff m_handOff;
    // Toast texts seen since the last clear. The overlay's state holds just the current toast,
    // which may be replaced before a test looks.
    QStringList m_toasts;
    QString m_dir; // files under the isolated home

    FileManagerProviderNotifier &files() { return m_app->container().read(fileManagerProvider); }
    Navigator &navigator() { return m_app->container().read(navigatorProvider); }
    QQuickItem *list() { return m_app->item(QStringLiteral("fileManagerList")); }
    // A missing list counts as 0 rows, which lets the polls run while the tab is being rebuilt.
    int shown() { return list() ? list()->property("count").toInt() : 0; }
    QString textOf(const QString &name)
    {
        // Gives an empty string when the item doesn't appear. QVERIFY can't be used here, since it
        // returns without a value and so fits only void functions.
        QQuickItem *item = m_app->waitForItem(name);
        return item ? item->property("text").toString() : QString();
    }
    // Creates the file and returns its path. Tests that need a path with nothing behind it join
    // m_dir and the name themselves.
    QString file(const QString &name) { return Rows::touch(m_dir + QLatin1Char('/') + name); }
    QStringList shownNames()
    {
        QStringList names;
        // The count is read again on every turn, so rows that load while the view moves down are
        // included.
        for (int i = 0; i < shown(); ++i) {
            // An item view keeps delegates only around its visible part, so each row is moved into
            // view before its name is read. The 0 is the view's Beginning mode.
            QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 0));
            names << textOf(QStringLiteral("fileManagerRowName_%1").arg(i));
        }
        // Back to the top, so that clicks on the first rows find them on screen afterwards.
        QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
        return names;
    }
    // Leaves the tab and selects it again, which rebuilds the list.
    void reselect()
    {
        QVERIFY(m_app->click(QStringLiteral("navTab_connections")));
        // Lets the event loop handle the change of tab before the file manager is chosen again.
        QTest::qWait(20);
        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
    }
    // The tab rebuilds its rows only when the number of files changes, so
    // every set starts from an empty list.
    template <class Fill>
    void seed(Fill fill, int expected)
    {
        // Order matters: empty the records, have the tab read them, and see both the notifier and
        // the list at zero before filling. If the old and new sets had the same size and this step
        // were skipped, the tab would keep its old rows.
        Rows::clear();
        reselect();
        QTRY_COMPARE(files().state().size(), 0);
        QTRY_COMPARE(shown(), 0);
        fill();
        reselect();
        // `expected` counts the files in the notifier, not the rows on the page: for 21 files this
        // waits for 21, and the next line for the 20 of the first page.
        QTRY_COMPARE(files().state().size(), expected);
        QTRY_COMPARE(shown(), std::min(expected, 20));
    }
    void resetFilters()
    {
        QVERIFY(m_app->click(QStringLiteral("fileManagerSource_all")));
        QVERIFY(m_app->click(QStringLiteral("fileManagerType_all")));
        chooseSize(QStringLiteral("all"));
        // The clear button is looked up without waiting, as its absence just means that there is
        // no search text to remove.
        if (QQuickItem *clear = m_app->item(QStringLiteral("fileManagerSearchClear")))
            m_app->click(clear);
    }
    void chooseSize(const QString &value)
    {
        QVERIFY(m_app->click(QStringLiteral("fileManagerSizeButton")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileManagerSize_") + value));
        QVERIFY(m_app->click(QStringLiteral("fileManagerSize_") + value));
        // Waits for the menu to close, since an open popup could take the next click.
        QTRY_VERIFY(!m_app->item(QStringLiteral("fileManagerSize_") + value));
    }
    void openMenu(int row)
    {
        QQuickItem *item = m_app->waitForItem(QStringLiteral("fileManagerRow_%1").arg(row));
        QVERIFY(item);
        // The right button opens the menu. Its delete entry serves as the sign that it is open, as
        // rows whose file has gone offer it too.
        m_app->click(item, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("fileManagerMenu_delete")));
    }
    void choose(const QString &id)
    {
        // Fails when the open menu has no entry with this id; openMenu() must come first.
        QVERIFY(m_app->click(QStringLiteral("fileManagerMenu_") + id));
        QTRY_VERIFY(!m_app->item(QStringLiteral("fileManagerMenu_") + id));
    }
    // Searches everything since the last clear, not what is on screen. To prove that a message
    // came from one particular step, clear m_toasts before that step.
    bool toasted(const QString &text) { return m_toasts.contains(text); }
    // Answers the delete dialog, ticking its box when asked.
    void answerDeleteDialog(bool tickBox, bool confirm = true)
    {
        // The dialog may open a little after the menu closes, so its route is awaited before
        // anything in it is clicked.
        QTRY_COMPARE(navigator().currentName(), QStringLiteral("DeleteMsgAlertDialog"));
        QVERIFY(m_app->waitForItem(QStringLiteral("deleteMsgAlertText")));
        if (tickBox)
            QVERIFY(m_app->click(QStringLiteral("deleteMsgAlertDeleteFile")));
        QVERIFY(
            m_app->click(confirm ? QStringLiteral("deleteMsgAlertConfirm") : QStringLiteral("deleteMsgAlertCancel")));
        // The route leaves the navigator and the item leaves the scene separately. Waiting for
        // both keeps the next click from landing on a dialog that is still closing.
        QTRY_VERIFY(!navigator().contains(QStringLiteral("DeleteMsgAlertDialog")));
        QTRY_VERIFY(!m_app->item(QStringLiteral("deleteMsgAlertText")));
    }

private slots:
    void initTestCase()
    {
        // Built first, since the steps below read their notifiers from its container. The token
        // saved next carries the user id of the Rows helpers and expires 3600000 ms, one hour,
        // from now.
        m_app = std::make_unique<test::QmlApp>();
        // The cloud files listed are those of the account on this device.
        m_app->container()
            .read(userProvider)
            .saveToken(Token{test::FileRows::kUserId, QStringLiteral("t"), QStringLiteral("r"),
                             QDateTime::currentMSecsSinceEpoch() + 3600000});
        // Set before any menu is opened, so that no test opens a real folder window.
        file_menu::useFileHandOff(&m_handOff);
        // The folder that rows show shortened, as "~/Downloads/kvr".
        m_dir = qEnvironmentVariable("HOME") + QStringLiteral("/Downloads/kvr");
        auto &overlay = m_app->container().read(overlayProvider);
        // The signal comes with any change of the overlay, so one toast may be appended several
        // times. Tests therefore ask whether a text is present and don't count it.
        connect(&overlay, &NotifierBase::stateChanged, this, [this, &overlay] {
            if (!overlay.state().toast.isEmpty())
                m_toasts.append(overlay.state().toast);
        });
        QVERIFY(m_app->waitForItem(QStringLiteral("pcHomePage")));
        QVERIFY(m_app->click(QStringLiteral("navTab_fileManager")));
        QVERIFY(m_app->waitForItem(QStringLiteral("fileManagerTab")));
        QCOMPARE(textOf(QStringLiteral("fileManagerTitle")), QStringLiteral("文件管理"));
        // Holds only while nothing has been stored, so it belongs here, ahead of the first seed().
        QCOMPARE(textOf(QStringLiteral("fileManagerEmpty")), QStringLiteral("暂无内容"));
    }
    // QtTest calls this before each test function and again before each data row, so every row
    // starts without toasts.
    void init() { m_toasts.clear(); }
    // Takes the pointer back while m_handOff, a member of this object, still exists.
    void cleanupTestCase() { file_menu::useFileHandOff(nullptr); }

    // One file of each source: newest first, with its tag, kind, size, time
    // and folder; the title shows the total.
    void rowsOfTheThreeSources()
    {
        seed(
            [this] {
                Rows::lan(QStringLiteral("m1"), QStringLiteral("photo.png"), QStringLiteral("image"),
                          file(QStringLiteral("photo.png")), 1536, Rows::at(3));
                // A cloud file takes two records, the message and the file in it. The file is
                // given no time of its own: its row shows 09:02, the time of the message.
                Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(2));
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("notes.pdf"), 12, 1024,
                                file(QStringLiteral("notes.pdf")));
                Rows::pan(QStringLiteral("movie.mp4"), QStringLiteral("video/mp4"), file(QStringLiteral("movie.mp4")),
                          1048576, Rows::at(1));
                Rows::lan(QStringLiteral("m2"), QStringLiteral("readme.txt"), QStringLiteral("text"),
                          file(QStringLiteral("readme.txt")), 10, Rows::at(0));
                // Rows::at() counts minutes from 09:00, so -1 gives 08:59 and makes this the
                // oldest of the five.
                Rows::pan(QStringLiteral("data.bin"), QStringLiteral("application/octet-stream"),
                          file(QStringLiteral("data.bin")), 20, Rows::at(-1));
            },
            5);
        QCOMPARE(shownNames(),
                 (QStringList{QStringLiteral("photo.png"), QStringLiteral("notes.pdf"), QStringLiteral("movie.mp4"),
                              QStringLiteral("readme.txt"), QStringLiteral("data.bin")}));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowTag_0")), QStringLiteral("局域网"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowTag_1")), QStringLiteral("广域网"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowTag_2")), QStringLiteral("云盘"));
        // Each kind by the name of its type tab, "文本" for a text file.
        QCOMPARE(textOf(QStringLiteral("fileManagerRowInfo_0")), QStringLiteral("图片 · 1.5 KB · 2025-05-01 09:03"));
        // Units step by 1024 with one decimal: 1536 bytes read 1.5 KB, 1024 read 1.0 KB and
        // 1048576 read 1.0 MB. Below 1024 the plain byte count is shown.
        QCOMPARE(textOf(QStringLiteral("fileManagerRowInfo_1")), QStringLiteral("文档 · 1.0 KB · 2025-05-01 09:02"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowInfo_2")), QStringLiteral("视频 · 1.0 MB · 2025-05-01 09:01"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowInfo_3")), QStringLiteral("文本 · 10 B · 2025-05-01 09:00"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowInfo_4")), QStringLiteral("其他 · 20 B · 2025-05-01 08:59"));
        QCOMPARE(textOf(QStringLiteral("fileManagerRowPath_0")), QStringLiteral("~/Downloads/kvr"));
        // The five sizes add up to 1051166 bytes, about 1.002 MB, which rounds to 1.0.
        QCOMPARE(textOf(QStringLiteral("fileManagerTotalSize")), QStringLiteral("共 1.0 MB"));
        // Five files fit on one page, so the end label reports that loading is complete.
        QCOMPARE(textOf(QStringLiteral("fileManagerListEnd")), QStringLiteral("加载完成"));
    }

    // The source buttons, type tabs, size menu and search, each alone.
    void filters_data()
    {
        // `kind` picks the control that filters() uses. `value` is the end of a button's object
        // name, or the text to type for a search, and `expected` lists the names in page order,
        // newest first.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("source 局域网") << "source"
                                       << "localNetwork" << QStringList{"a.png", "d.pdf"};
        QTest::newRow("source 云盘") << "source"
                                     << "cloudDisk" << QStringList{"c.apk", "xabcx.zip"};
        QTest::newRow("source 广域网") << "source"
                                       << "cloudAssistant" << QStringList{"b.mp4", "e.txt"};
        QTest::newRow("type 图片") << "type"
                                   << "images" << QStringList{"a.png"};
        QTest::newRow("type 视频") << "type"
                                   << "videos" << QStringList{"b.mp4"};
        QTest::newRow("type 安装包") << "type"
                                     << "apks" << QStringList{"c.apk"};
        QTest::newRow("type 文档") << "type"
                                   << "documents" << QStringList{"d.pdf"};
        QTest::newRow("type 其他 leaves out text") << "type"
                                                   << "others" << QStringList{"xabcx.zip"};
        // The sizes sit on the limits. 500 MiB is 524288000 bytes: a.png has exactly that and is
        // small, b.mp4 has one byte more and is medium. 2 GiB is 2147483648 bytes: c.apk has
        // exactly that and is still medium, d.pdf has one more and is large.
        QTest::newRow("size small up to 500 MiB") << "size"
                                                  << "small" << QStringList{"a.png", "e.txt", "xabcx.zip"};
        QTest::newRow("size medium up to 2 GiB") << "size"
                                                 << "medium" << QStringList{"b.mp4", "c.apk"};
        QTest::newRow("size large") << "size"
                                    << "large" << QStringList{"d.pdf"};
        // Trimmed and compared without case, the text becomes "abc", which is found in the middle
        // of "xabcx.zip".
        QTest::newRow("search trimmed, any case") << "search"
                                                  << "  ABC " << QStringList{"xabcx.zip"};
        QTest::newRow("search matching nothing") << "search"
                                                 << "zzz" << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        // The data rows share one set of files, stored by the first row that runs; later rows find
        // six and skip the seeding. The count is the sole test, and the case before this one
        // leaves five.
        if (files().state().size() != 6) {
            seed(
                [this] {
                    Rows::lan(QStringLiteral("m1"), QStringLiteral("a.png"), QStringLiteral("image"),
                              file(QStringLiteral("a.png")), 524288000, Rows::at(6));
                    Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(5));
                    Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("b.mp4"), 11, 524288001,
                                    file(QStringLiteral("b.mp4")));
                    Rows::pan(QStringLiteral("c.apk"), QStringLiteral("apk"), file(QStringLiteral("c.apk")), 2147483648,
                              Rows::at(4));
                    Rows::lan(QStringLiteral("m2"), QStringLiteral("d.pdf"), QStringLiteral("pdf"),
                              file(QStringLiteral("d.pdf")), 2147483649, Rows::at(3));
                    Rows::cloudMessage(QStringLiteral("c2"), 1, Rows::at(2));
                    Rows::cloudFile(QStringLiteral("c2"), QStringLiteral("f2"), QStringLiteral("e.txt"), 13, 10,
                                    file(QStringLiteral("e.txt")));
                    Rows::pan(QStringLiteral("xabcx.zip"), QStringLiteral("application/zip"),
                              file(QStringLiteral("xabcx.zip")), 10, Rows::at(1));
                },
                6);
        }
        // Also done at the start, since a data row that fails midway never reaches the reset at
        // its end.
        resetFilters();
        // Starting from all six makes the later wait meaningful: no data row expects six, so
        // reaching the expected count shows that the filter took effect.
        QTRY_COMPARE(shown(), 6);
        if (kind == QLatin1String("source")) {
            QVERIFY(m_app->click(QStringLiteral("fileManagerSource_") + value));
        } else if (kind == QLatin1String("type")) {
            QVERIFY(m_app->click(QStringLiteral("fileManagerType_") + value));
        } else if (kind == QLatin1String("size")) {
            chooseSize(value);
        } else {
            // The click gives the search field the focus, so that the typed keys go there.
            QVERIFY(m_app->click(QStringLiteral("fileManagerSearch")));
            m_app->typeText(value);
        }
        QTRY_COMPARE(shown(), int(expected.size()));
        // Compared as ordered lists, so a filter must also keep the newest-first order.
        QCOMPARE(shownNames(), expected);
        if (expected.isEmpty())
            QCOMPARE(textOf(QStringLiteral("fileManagerEmpty")), QStringLiteral("暂无内容"));
        resetFilters();
        QTRY_COMPARE(shown(), 6);
    }

    // Twenty rows a page: with 21 files the end of the list brings the 21st;
    // with exactly 20 there is nothing more to load.
    void pagesOfTwenty_data()
    {
        QTest::addColumn<int>("total");
        QTest::newRow("21 files") << 21;
        QTest::newRow("20 files") << 20;
    }
    void pagesOfTwenty()
    {
        QFETCH(int, total);
        seed(
            [this, total] {
                // Later files get later times, so with 21 files f20.bin is row 0 and f0.bin is the
                // one left for the second page.
                for (int i = 0; i < total; ++i)
                    Rows::pan(QStringLiteral("f%1.bin").arg(i), QStringLiteral("other"),
                              file(QStringLiteral("f%1.bin").arg(i)), 1, Rows::at(i));
            },
            total);
        QCOMPARE(textOf(QStringLiteral("fileManagerListEnd")),
                 total > 20 ? QStringLiteral("加载中...") : QStringLiteral("加载完成"));
        // With 21 files this brings in the last one; with 20 it must change nothing.
        QMetaObject::invokeMethod(list(), "positionViewAtEnd");
        QTRY_COMPARE(shown(), total);
        QCOMPARE(textOf(QStringLiteral("fileManagerListEnd")), QStringLiteral("加载完成"));
        // For 20 files the poll above passes at once, so this wait gives a wrongly started load
        // time to add rows.
        QTest::qWait(50);
        QCOMPARE(shown(), total);
        // A filter change starts again at the first page.
        QVERIFY(m_app->click(QStringLiteral("fileManagerType_others")));
        // All these files are of the "other" kind and match the filter, so falling from 21 rows to
        // 20 comes from the paging and not from files being left out.
        QTRY_COMPARE(shown(), 20);
        // The next seed() expects to see its whole set, so the filter goes back to all.
        QVERIFY(m_app->click(QStringLiteral("fileManagerType_all")));
    }

    // A tapped image opens the gallery of every image and video of the file
    // manager, whatever the filters, at the tapped one; it zooms from 1 to 2.5.
    void galleryOfAllMedia()
    {
        seed(
            [this] {
                Rows::lan(QStringLiteral("m1"), QStringLiteral("one.png"), QStringLiteral("image"),
                          file(QStringLiteral("one.png")), 5, Rows::at(4));
                Rows::pan(QStringLiteral("two.mp4"), QStringLiteral("video"), file(QStringLiteral("two.mp4")), 5,
                          Rows::at(3));
                Rows::lan(QStringLiteral("m2"), QStringLiteral("three.png"), QStringLiteral("image"),
                          file(QStringLiteral("three.png")), 5, Rows::at(2));
                Rows::lan(QStringLiteral("m3"), QStringLiteral("four.pdf"), QStringLiteral("pdf"),
                          file(QStringLiteral("four.pdf")), 5, Rows::at(1));
            },
            4);
        QVERIFY(m_app->click(QStringLiteral("fileManagerSource_localNetwork")));
        // The filter hides two.mp4 and leaves one.png, three.png and four.pdf, which puts
        // three.png on row 1.
        QTRY_COMPARE(shown(), 3);
        QCOMPARE(textOf(QStringLiteral("fileManagerRowName_1")), QStringLiteral("three.png"));
        QVERIFY(m_app->click(QStringLiteral("fileManagerRow_1")));
        QQuickItem *gallery = m_app->waitForItem(QStringLiteral("mediaGalleryPage"));
        QVERIFY(gallery);
        const auto entries = gallery->property("entries").value<QList<MediaEntry>>();
        // Two pictures and the video: four.pdf is no media file, while two.mp4 counts although the
        // source filter hides it.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].isVideo, true);
        // The tapped three.png is row 1 on the page but entry 2 in the gallery, because two.mp4
        // comes between the pictures. Passing the row number on as the index would open the video.
        QTRY_COMPARE(gallery->property("currentIndex").toInt(), 2);
        QCOMPARE(gallery->property("maximumScale").toReal(), 2.5);
        navigator().popToRoot();
        // The source button lies under the gallery, so the page has to be gone before it is
        // clicked.
        QTRY_VERIFY(!m_app->item(QStringLiteral("mediaGalleryPage")));
        QVERIFY(m_app->click(QStringLiteral("fileManagerSource_all")));
    }

    // A double click on a row opens its file once: with its application,
    // or, for a picture, in the gallery.
    void aDoubleClickOpensOnce()
    {
        seed(
            [this] {
                Rows::lan(QStringLiteral("m1"), QStringLiteral("notes.txt"), QStringLiteral("text"),
                          file(QStringLiteral("notes.txt")), 5, Rows::at(2));
                Rows::lan(QStringLiteral("m2"), QStringLiteral("one.png"), QStringLiteral("image"),
                          file(QStringLiteral("one.png")), 5, Rows::at(1));
            },
            2);
        OpenedUrls opened;
        // Takes over every file URL sent through QDesktopServices, so no application is started
        // during the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        // Declared after `opened` and therefore destroyed before it, so the handler never points
        // at a dead object, even when a check returns early.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        const auto doubleClick = [&](const QString &name) {
            QQuickItem *row = m_app->waitForItem(name);
            QVERIFY(row);
            // The mouse event needs a point in window coordinates, while the row knows its own,
            // hence the mapping of its centre.
            const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
            QTest::mouseDClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, centre);
        };
        QCOMPARE(textOf(QStringLiteral("fileManagerRowName_0")), QStringLiteral("notes.txt"));
        doubleClick(QStringLiteral("fileManagerRow_0"));
        // a later click on it is the next to open it
        QVERIFY(m_app->click(QStringLiteral("fileManagerRow_0")));
        // One opening for the double click and one for the single click after it.
        QTRY_COMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls.first(), QUrl::fromLocalFile(m_dir + QStringLiteral("/notes.txt")));

        // Created before the double click, so that it sees each page pushed from then on.
        QSignalSpy pushed(&navigator(), &Navigator::pushed);
        doubleClick(QStringLiteral("fileManagerRow_1"));
        QVERIFY(m_app->waitForItem(QStringLiteral("mediaGalleryPage")));
        // Lets calls already queued run first; a second push still waiting there would otherwise
        // be missed by the count.
        QVERIFY(test::waitForPostedCalls());
        QCOMPARE(pushed.size(), 1);
        navigator().popToRoot();
        QTRY_VERIFY(!m_app->item(QStringLiteral("mediaGalleryPage")));
    }

    // The row menu: its five entries and what each does.
    void rowMenuEntries()
    {
        // Just paths at this point; the files appear when seed() runs its filler.
        const QString kept = m_dir + QStringLiteral("/keep.txt");
        const QString dropped = m_dir + QStringLiteral("/drop.txt");
        seed(
            [&] {
                Rows::lan(QStringLiteral("m1"), QStringLiteral("keep.txt"), QStringLiteral("text"),
                          file(QStringLiteral("keep.txt")), 7, Rows::at(2));
                Rows::pan(QStringLiteral("drop.txt"), QStringLiteral("text"), file(QStringLiteral("drop.txt")), 9,
                          Rows::at(1));
            },
            2);
        openMenu(0);
        QStringList texts;
        // Each text is looked up by the entry's id, so this checks the wording, not the order on
        // screen.
        for (const char *id : {"copy", "forward", "addSendBox", "openFolder", "delete"})
            texts << textOf(QStringLiteral("fileManagerMenu_") + QLatin1String(id));
        QCOMPARE(texts, (QStringList{"复制文件名称", "转发到云盘", "添加到待发文件箱", "打开文件所在位置", "删除"}));

        choose(QStringLiteral("copy"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep.txt"));
        QVERIFY(toasted(QStringLiteral("已复制！")));

        openMenu(0);
        choose(QStringLiteral("forward"));
        // The entry doesn't forward here: it asks for a login and brings up the login page.
        QTRY_VERIFY(toasted(QStringLiteral("转发云盘需要先登录")));
        QTRY_COMPARE(navigator().currentName(), QStringLiteral("LoginPage"));
        navigator().popToRoot();
        // The page stack is busy while a transition runs; the next right click must wait until the
        // list is back in place.
        QTRY_VERIFY(!m_app->find(QStringLiteral("pageStack"))->property("busy").toBool());

        openMenu(0);
        choose(QStringLiteral("addSendBox"));
        // The outbox is filled asynchronously, so it is polled before its first entry is read.
        QTRY_VERIFY(!m_app->container().read(selectedSendingFilesProvider).state().isEmpty());
        QCOMPARE(m_app->container().read(selectedSendingFilesProvider).state().first().path,
                 std::optional<QString>(kept));

        openMenu(0);
        choose(QStringLiteral("openFolder"));
        QCOMPARE(m_handOff.folders.size(), 1);
        QCOMPARE(m_handOff.folders.last(), qMakePair(QStringLiteral("keep.txt"), m_dir));

        // A file gone since the list was built.
        QFile::remove(dropped);
        // Cleared so that the text checked below can only come from the steps that follow.
        m_toasts.clear();
        // Row 1 is drop.txt, still listed because the tab hasn't read its records since the file
        // was removed.
        openMenu(1);
        choose(QStringLiteral("openFolder"));
        QVERIFY(toasted(QStringLiteral("文件不存在")));
        // Still the one request from keep.txt: a file that has gone isn't passed to the desktop.
        QCOMPARE(m_handOff.folders.size(), 1);
        const auto outbox = m_app->container().read(selectedSendingFilesProvider).state().size();
        openMenu(1);
        choose(QStringLiteral("addSendBox"));
        QCOMPARE(m_app->container().read(overlayProvider).state().toast, QStringLiteral("文件不存在"));
        // keep.txt from the earlier step is still in the outbox, so the size is compared with the
        // one noted before, not with zero.
        QCOMPARE(m_app->container().read(selectedSendingFilesProvider).state().size(), outbox);

        // Cancelled: nothing changes.
        openMenu(0);
        choose(QStringLiteral("delete"));
        QCOMPARE(textOf(QStringLiteral("deleteMsgAlertText")), QStringLiteral("是否删除该文件？"));
        answerDeleteDialog(false, false);
        QCOMPARE(shown(), 2);

        // Unticked: the row goes, the file stays, and it is not listed again.
        openMenu(0);
        choose(QStringLiteral("delete"));
        answerDeleteDialog(false);
        QTRY_VERIFY(toasted(QStringLiteral("已删除！")));
        // With the box unticked the record is deleted from the table while the file stays on disk.
        QVERIFY(QFile::exists(kept));
        QCOMPARE(Rows::count(QStringLiteral("message_entity_tb")), 0);
        // The refresh that follows also forgets drop.txt, whose file is gone.
        QTRY_COMPARE(shown(), 0);
        // The record is gone from the table as well, so drop.txt isn't merely hidden from the
        // list.
        QCOMPARE(Rows::count(QStringLiteral("pan_local_entity_tb")), 0);
    }

    void deleteWithTheFile()
    {
        // Built by hand, because file() would create the file; that is left to the filler.
        const QString path = m_dir + QStringLiteral("/gone.bin");
        seed(
            [&] {
                Rows::pan(QStringLiteral("gone.bin"), QStringLiteral("other"), file(QStringLiteral("gone.bin")), 3,
                          Rows::at(1));
            },
            1);
        openMenu(0);
        choose(QStringLiteral("delete"));
        answerDeleteDialog(true);
        QTRY_COMPARE(shown(), 0);
        QVERIFY(!QFile::exists(path));
        // The total in the title is worked out again after the deletion: the 3 bytes are gone.
        QCOMPARE(textOf(QStringLiteral("fileManagerTotalSize")), QStringLiteral("共 0 B"));
    }

    // A cloud file's menu follows the file's presence and the message's origin.
    void cloudFileMenuItems_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QStringList>("ids");
        // Ids in menu order, as the lists are compared item by item.
        QTest::newRow("present") << true << true
                                 << QStringList{"forward", "addSendBox", "openFolder", "delete", "copyPath"};
        // The download is offered for a file that is absent and belongs to a cloud message; the
        // next row shows that a local-network message doesn't get it.
        QTest::newRow("absent, cloud message") << false << true << QStringList{"download", "delete", "copyPath"};
        QTest::newRow("absent, local-network message") << false << false << QStringList{"delete", "copyPath"};
    }
    void cloudFileMenuItems()
    {
        QFETCH(bool, present);
        QFETCH(bool, remote);
        QFETCH(QStringList, ids);
        MsgFileData f;
        f.fileName = QStringLiteral("x.bin");
        // Both variants carry a path, and nothing is ever created at none.bin, so it is the disk
        // that decides, not whether a path is set.
        f.fileLocalPath = present ? file(QStringLiteral("x.bin")) : m_dir + QStringLiteral("/none.bin");
        QStringList got;
        for (const MenuEntry &e : CloudFileMenuHandler::createMenuItems(f, remote))
            got << e.id;
        QCOMPARE(got, ids);
    }

    // Copy, download and the outbox of a cloud file.
    void cloudFileActions()
    {
        CloudFileMenuHandler menu(m_app->container());
        FakeCloudFileActions actions;
        MsgFileData f;
        f.msgId = QStringLiteral("c9");
        f.fileName = QStringLiteral("y.bin");
        f.fileType = 400;
        // Without the conversation's actions the download is not available.
        await(menu.handleDownload(f));
        QVERIFY(toasted(QStringLiteral("暂不可用")));
        // From here on the handler has a conversation to turn to. It is given a bare pointer, so
        // `actions` must outlive the calls below.
        menu.setActions(&actions);
        await(menu.handleDownload(f));
        // Exactly one: the attempt made before setActions() never got this far.
        QCOMPARE(actions.downloads.size(), 1);

        menu.handleCopyFilePath(f);
        // `f` has no local path yet, so the placeholder text itself is put on the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("无路径"));
        QVERIFY(toasted(QStringLiteral("无路径")));

        f.fileLocalPath = file(QStringLiteral("y.bin"));
        menu.handleCopyFilePath(f);
        QCOMPARE(QGuiApplication::clipboard()->text(), *f.fileLocalPath);

        // Earlier cases left entries in the outbox; emptying it makes the count of one below
        // exact.
        await(m_app->container().read(selectedSendingFilesProvider).reset());
        await(menu.handleAddSendBox(f));
        QCOMPARE(m_app->container().read(selectedSendingFilesProvider).state().size(), 1);
        menu.handleOpenFolder(f);
        // Compares the last request, as rowMenuEntries() has already recorded one.
        QCOMPARE(m_handOff.folders.last(), qMakePair(QStringLiteral("y.bin"), m_dir));
    }

    // Deleting a cloud message with its files: the files go only when the
    // message was deleted; the busy overlay goes either way.
    void cloudMessageDeletion_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("filesRemain");
        QTest::newRow("deleted, box ticked") << true << true << false;
        QTest::newRow("deleted, box unticked") << true << false << true;
        // The box is ticked, yet the files must survive, since the message they belong to is still
        // there.
        QTest::newRow("deletion failed, box ticked") << false << true << true;
    }
    void cloudMessageDeletion()
    {
        QFETCH(bool, succeeds);
        QFETCH(bool, tick);
        QFETCH(bool, filesRemain);
        CloudFileMenuHandler menu(m_app->container());
        FakeCloudFileActions actions;
        actions.deleteSucceeds = succeeds;
        menu.setActions(&actions);
        CloudChatFile a, b;
        // Both files belong to one message, so a single deletion request has to cover them.
        a.msgId = b.msgId = QStringLiteral("c7");
        a.localPath = file(QStringLiteral("a7.bin"));
        b.localPath = file(QStringLiteral("b7.bin"));
        // The handler takes presence from this flag here, and the dialog needs it to offer the box
        // that answerDeleteDialog() ticks.
        a.exists = b.exists = true;
        bool busySeen = false;
        auto &overlay = m_app->container().read(overlayProvider);
        // The fake answers at once, so the busy text may be gone before a poll could see it. The
        // listener remembers it instead.
        auto seen = connect(&overlay, &NotifierBase::stateChanged, this,
                            [&] { busySeen = busySeen || overlay.state().busyText == QStringLiteral("删除中..."); });
        menu.trigger(QStringLiteral("delete"), {a, b}, a, true);
        QCOMPARE(textOf(QStringLiteral("deleteMsgAlertText")), QStringLiteral("是否删除会话记录？"));
        answerDeleteDialog(tick);
        QTRY_COMPARE(actions.deletions.size(), 1);
        // The flag passed to trigger() arrives unchanged as the mark of a cloud message.
        QCOMPARE(actions.deletions.first(), qMakePair(QStringLiteral("c7"), true));
        QTRY_VERIFY(!overlay.state().busy);
        // The listener refers to local variables, so it is cut off before they go out of scope.
        disconnect(seen);
        QVERIFY(busySeen);
        QCOMPARE(QFile::exists(a.localPath), filesRemain);
        // The second file shares the fate of the first, although the menu was opened on `a`.
        QCOMPARE(QFile::exists(b.localPath), filesRemain);
    }

    // The dialog offers the box only for a file that is present.
    void cloudDeletionOfAnAbsentFileHasNoBox()
    {
        CloudFileMenuHandler menu(m_app->container());
        FakeCloudFileActions actions;
        menu.setActions(&actions);
        // No local path is set, so the file counts as absent.
        MsgFileData f;
        f.msgId = QStringLiteral("c8");
        // The future finishes only once the dialog has been answered. Awaiting it here, before the
        // answer, would never get to the click.
        auto answered = menu.handleDelete({f}, f, false);
        QVERIFY(m_app->waitForItem(QStringLiteral("deleteMsgAlertText")));
        // The dialog's text is already up, so a plain lookup is enough to show that the box is
        // missing.
        QVERIFY(!m_app->item(QStringLiteral("deleteMsgAlertDeleteFile")));
        answerDeleteDialog(false);
        QVERIFY(await(answered));
        // The last argument of handleDelete() reaches the conversation as given: false, not a
        // cloud message.
        QCOMPARE(actions.deletions.first(), qMakePair(QStringLiteral("c8"), false));
    }

    // Light and dark pictures of the tab, its size menu, a row menu and the
    // gallery, for a look by eye, when KVR_SCREENSHOT_DIR names a folder.
    void screenshotsLightAndDark()
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("KVR_SCREENSHOT_DIR not set");
        QDir().mkpath(dir);
        seed(
            [this] {
                // The listed name and the name on disk may differ; the row shows the one in the
                // record.
                Rows::lan(QStringLiteral("m1"), QStringLiteral("会议纪要-2025年第二季度-最终版本-请勿外传.pdf"),
                          QStringLiteral("pdf"), file(QStringLiteral("纪要.pdf")), 3 * 1024 * 1024, Rows::at(9));
                Rows::cloudMessage(QStringLiteral("c1"), 1, Rows::at(8));
                Rows::cloudFile(QStringLiteral("c1"), QStringLiteral("f1"), QStringLiteral("合影.png"), 10, 845000,
                                file(QStringLiteral("合影.png")));
                Rows::pan(QStringLiteral("旅行.mp4"), QStringLiteral("video/mp4"), file(QStringLiteral("旅行.mp4")),
                          734003200, Rows::at(7));
                Rows::pan(QStringLiteral("app-release.apk"), QStringLiteral("apk"), file(QStringLiteral("app.apk")),
                          52428800, Rows::at(6));
                Rows::lan(QStringLiteral("m2"), QStringLiteral("notes.txt"), QStringLiteral("text"),
                          file(QStringLiteral("notes.txt")), 2048, Rows::at(5));
            },
            5);
        auto &settings = m_app->container().read(settingsProvider);
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            settings.setTheme(mode);
            // Fixed waits, here and before each picture below, let the window finish repainting,
            // for which there is no item to poll.
            QTest::qWait(400);
            const QString name = mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
            QVERIFY(
                m_app->window()->grabWindow().save(dir + QStringLiteral("/files-") + name + QStringLiteral(".png")));
            QVERIFY(m_app->click(QStringLiteral("fileManagerSizeButton")));
            QVERIFY(m_app->waitForItem(QStringLiteral("fileManagerSize_small")));
            QTest::qWait(300);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/files-size-") + name +
                                                       QStringLiteral(".png")));
            // The menu has to be gone before openMenu() clicks a row that it might cover.
            m_app->pressKey(Qt::Key_Escape);
            QTRY_VERIFY(!m_app->item(QStringLiteral("fileManagerSize_small")));
            openMenu(1);
            QTest::qWait(300);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/files-menu-") + name +
                                                       QStringLiteral(".png")));
            m_app->pressKey(Qt::Key_Escape);
            QTRY_VERIFY(!m_app->item(QStringLiteral("fileManagerMenu_delete")));
            // With this source and the letter "a", app-release.apk is the one file left in the
            // picture.
            QVERIFY(m_app->click(QStringLiteral("fileManagerSource_cloudDisk")));
            QVERIFY(m_app->click(QStringLiteral("fileManagerSearch")));
            m_app->typeText(QStringLiteral("a"));
            QTest::qWait(300);
            QVERIFY(m_app->window()->grabWindow().save(dir + QStringLiteral("/files-filtered-") + name +
                                                       QStringLiteral(".png")));
            // The dark pass starts with the unfiltered page again, so both themes show the same
            // content.
            resetFilters();
        }
        // The theme was changed for the whole app, so it is set to follow the system once the
        // pictures are done.
        settings.setTheme(ThemeMode::system);
    }
};

// Supplies main(). The .moc include below is needed because OpenedUrls and the test class declare
// Q_OBJECT inside this .cpp file.
QTEST_MAIN(FileManagerTabTest)
#include "tst_file_manager_tab.moc"
