// The menu of a local-network conversation item: which entries a text and a
// file in each state get, and what the file entries do when the file is there
// and when it is gone.

#include "core/navigation/overlay_notifier.h"
#include "core/shell/file_hand_off.h"
#include "home/files/file_menu_actions.h"
#include "home/files/unify_file_handler.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/cloud_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

// Lets entries_data() keep a UnifyMessage in a table column, which QTest handles through the
// meta-type system. The macro has to stand outside any namespace, hence the qualified type name.
Q_DECLARE_METATYPE(kvr::UnifyMessage)

namespace {

// Stands in for the desktop: folder requests are recorded in call order instead of opening
// anything. A request without a file to select is stored with an empty name.
struct RecordingHandOff : FileHandOff {
    QList<QPair<QString, QString>> folders;
    bool openFile(const QString &) override { return true; }
    void openFolder(const std::optional<QString> &fileName, const QString &folder) override
    {
        folders.append({fileName.value_or(QString()), folder});
    }
};

// What a message is follows from which entry is set: here directMessage alone, so there is no file
// entry to take a path from.
UnifyMessage text(const QString &body)
{
    UnifyMessage m;
    m.user = ChatUser{QStringLiteral("did-peer"), QStringLiteral("Peer")};
    m.directMessage = DirectMessageEntry{QStringLiteral("t1"), 1, body};
    return m;
}

// The entry is named a.pdf whatever `path` says, so a path to gone.pdf changes only whether the
// file can be found. std::nullopt means that no path was recorded at all.
UnifyMessage received(const std::optional<QString> &path, bool savedToGallery = false)
{
    UnifyMessage m;
    m.user = ChatUser{QStringLiteral("did-peer"), QStringLiteral("Peer")};
    ReceiveHistoryEntry e;
    e.id = QStringLiteral("r1");
    e.fileName = QStringLiteral("a.pdf");
    e.fileType = FileType::pdf;
    e.path = path;
    e.savedToGallery = savedToGallery;
    e.fileSize = 4;
    e.timestamp = QDateTime::currentDateTime();
    m.receiveEntry = e;
    return m;
}

// The entry's name and type stay b.mp4 and video even when `path` leads to a.pdf, so a check on
// the outcome has to compare paths, not names.
UnifyMessage sent(const std::optional<QString> &path)
{
    UnifyMessage m;
    m.user = ChatUser{QStringLiteral("did-me"), QStringLiteral("Me")};
    m.sendEntry = SendHistoryEntry{
        QStringLiteral("s1"),       QStringLiteral("b.mp4"),     FileType::video, path, 4, QStringLiteral("Peer"),
        QStringLiteral("did-peer"), QDateTime::currentDateTime()};
    return m;
}

} // namespace

class TstUnifyFileMenu : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the one file that exists on disk; set in initTestCase() and removed together with
    // m_dir.
    QString m_present;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_present = m_dir.filePath(QStringLiteral("a.pdf"));
        QFile f(m_present);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
    }

    // Every file gets the file entries whatever its state; a text gets no
    // folder entry and its copy entry is named for names.
    void entries_data()
    {
        QTest::addColumn<UnifyMessage>("message");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("copyText");
        // The order counts: entries() compares the ids as a list, not as a set.
        const QStringList file{"copy", "forward", "addSendBox", "openFolder", "delete"};
        const QString missing = m_dir.filePath(QStringLiteral("gone.pdf"));
        QTest::newRow("text") << text(QStringLiteral("你好")) << QStringList{"copy", "forward", "addSendBox", "delete"}
                              << QStringLiteral("复制文件名称");
        QTest::newRow("received, present") << received(m_present) << file << QStringLiteral("复制文件路径");
        QTest::newRow("received, missing") << received(missing) << file << QStringLiteral("复制文件路径");
        QTest::newRow("received into the gallery, no path")
            << received(std::nullopt, true) << file << QStringLiteral("复制文件路径");
        QTest::newRow("sent, present") << sent(m_present) << file << QStringLiteral("复制文件路径");
        QTest::newRow("sent from memory, no path") << sent(std::nullopt) << file << QStringLiteral("复制文件路径");
    }
    void entries()
    {
        QFETCH(UnifyMessage, message);
        QFETCH(QStringList, ids);
        QFETCH(QString, copyText);
        const QList<MenuEntry> entries = UnifyFileHandler::createMenuItems(message);
        QStringList got;
        for (const MenuEntry &e : entries)
            got << e.id;
        // Compared before first() and last() are called: a mismatch returns here, and each row
        // expects at least four ids, so neither runs on an empty list.
        QCOMPARE(got, ids);
        QCOMPARE(entries.first().text, copyText);
        QCOMPARE(entries.last().text, QStringLiteral("删除"));
    }

    // The folder opens with the file selected when it is there; a file that
    // is gone (or a text) answers "文件不存在" and leaves the outbox alone.
    void fileEntriesFollowThePresence()
    {
        test::CloudFixture fx;
        Container &c = fx.c();
        RecordingHandOff handOff;
        // The handler is not given handOff directly, and handOff is a local, so the pointer is
        // taken back with nullptr at the end of the method.
        file_menu::useFileHandOff(&handOff);
        UnifyFileHandler handler(c);
        auto &outbox = c.read(selectedSendingFilesProvider);

        handler.handleOpenFolder(received(m_present));
        QCOMPARE(handOff.folders,
                 (QList<QPair<QString, QString>>{{QStringLiteral("a.pdf"), QDir(m_dir.path()).absolutePath()}}));
        test::await(handler.handleAddSendBox(sent(m_present)));
        // Polls while events are processed, so the outbox may also fill after the awaited future
        // has finished.
        QTRY_COMPARE(outbox.state().size(), 1);
        QCOMPARE(outbox.state().first().path, std::optional<QString>(m_present));

        // Three ways to have no file: a path that leads nowhere, no path, and no file entry.
        for (const UnifyMessage &m : {received(m_dir.filePath(QStringLiteral("gone.pdf"))), received(std::nullopt),
                                      text(QStringLiteral("你好"))}) {
            // Both actions answer with the same text, so the toast is blanked before each;
            // otherwise the previous answer would satisfy the next comparison.
            c.read(overlayProvider).showToast(QString());
            handler.handleOpenFolder(m);
            QCOMPARE(c.read(overlayProvider).state().toast, QStringLiteral("文件不存在"));
            c.read(overlayProvider).showToast(QString());
            test::await(handler.handleAddSendBox(m));
            QCOMPARE(c.read(overlayProvider).state().toast, QStringLiteral("文件不存在"));
        }
        // Still the single entries from the present file: three more calls of each action added
        // nothing.
        QCOMPARE(handOff.folders.size(), 1);
        QCOMPARE(outbox.state().size(), 1);
        test::await(outbox.reset());
        file_menu::useFileHandOff(nullptr);
    }
};

// Runs on a QCoreApplication without a GUI, so nothing tested here may need a window.
QTEST_GUILESS_MAIN(TstUnifyFileMenu)
#include "tst_unify_file_menu.moc"
