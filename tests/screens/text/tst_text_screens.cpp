// The text views and the two text preview pages, driven through the real root view.

#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "home/text/text_views.h"
#include "support/qml_app.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvr;

namespace {

// Takes the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Filled in order of arrival and emptied by init(), so a test compares just the addresses it
    // caused itself.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this by the string "open" given to setUrlHandler, so it has to stay a
    // slot taking one QUrl. A renamed slot still compiles, but the call then fails at run time,
    // which refusedOpenIsToasted() uses on purpose.
    void open(const QUrl &url) { opened.append(url); }
};

// Joins the numbered lines with single breaks and none at the end, so lines(3) holds two breaks
// and lines(21) is exactly 21 lines tall. A count of zero gives an empty string.
QString lines(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(QStringLiteral("第%1行").arg(i));
    return out.join(QLatin1Char('\n'));
}

} // namespace

// One application serves all the tests. init() resets the three shared traces (caught addresses,
// toast, clipboard) before each data row, the test drives the views, and cleanup() takes the
// navigator back to the root. Qt Test runs parameterless private slots as tests, so helpers stay
// in the plain private section above them.
class TextScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    // Registered with QDesktopServices by address; cleanupTestCase() withdraws it while the object
    // is still alive.
    UrlCatcher m_urls;
    // Holds the files of writeFile() and is deleted with the test object. The folder is shared by
    // the tests, so each file has a name of its own.
    QTemporaryDir m_dir;

    // Read from the container on each call, so it is usable just between initTestCase() and
    // cleanupTestCase(), while m_app exists. The same holds for the two helpers below.
    Navigator &nav() { return m_app->container().read(navigatorProvider); }
    QString toast() { return m_app->container().read(overlayProvider).state().toast; }
    TextViews *textViews()
    {
        // Asks the engine for its own instance by module, version and type name, so a call from
        // C++ reaches the object the QML views use. The three values must match the registration
        // exactly, or the lookup finds nothing.
        return m_app->engine().singletonInstance<TextViews *>(qmlTypeId("Qinghedu", 1, 0, "TextViews"));
    }

    // A view of the module, placed in the window.
    QQuickItem *create(const QByteArray &body)
    {
        QQmlComponent component(&m_app->engine());
        // The imports are put in front, so a caller passes just the object's body. With an empty
        // URL the component has no base address, so the body cannot refer to files by relative
        // path.
        component.setData("import QtQuick\nimport Qinghedu\n" + body, QUrl());
        // The new object has no owner yet: the caller takes it, and the tests hold it in a
        // unique_ptr.
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            // The error text has to be read here, as the component that holds it ends with this
            // function.
            qWarning() << component.errorString();
            return nullptr;
        }
        // This sets the visual parent, which gives the item a window to be laid out, drawn and
        // clicked in. It does not pass ownership to the window.
        item->setParentItem(m_app->window()->contentItem());
        // Lifts the view above siblings with a lower z, so that clicks meant for it do not land on
        // the page beneath.
        item->setZ(500);
        return item;
    }

    // Searches the whole object tree below root, not just its direct children, and takes the first
    // match. Callers check for null before use.
    QQuickItem *child(QQuickItem *root, const QString &name)
    {
        const auto found = root->findChildren<QQuickItem *>(name);
        return found.isEmpty() ? nullptr : found.constFirst();
    }

    // The window point of a character of a TextEdit.
    QPoint charPoint(QQuickItem *edit, int position)
    {
        QRectF rect;
        // The method belongs to the QML type, so it is called by name through the meta-object. It
        // gives the cursor rectangle in front of the character, in the coordinates of the edit.
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
        // The cursor stands on the border between two characters; 4 pixels to the right the point
        // lies inside the wanted one. Mouse events need window coordinates, hence mapToScene.
        return edit->mapToScene(rect.center() + QPointF(4, 0)).toPoint();
    }

    // Waits until the page stack has finished its transition: it takes no
    // input before.
    QQuickItem *openedPage(const QString &name)
    {
        // Finding the item is not enough, as it exists while the transition still runs. Null comes
        // back when the stack is absent or stays busy as well, so one QVERIFY on the result covers
        // each of these cases.
        QQuickItem *page = m_app->waitForItem(name);
        QObject *stack = m_app->find(QStringLiteral("pageStack"));
        return stack && m_app->waitUntil([&] { return !stack->property("busy").toBool(); }) ? page : nullptr;
    }

    // Gives the full path, or an empty string if the file cannot be opened. The bytes are on disk
    // when the caller gets the path, because the local QFile closes on return.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // Opened without text mode, the file gets the bytes as they are, so a row can hold bytes
        // that are not valid UTF-8.
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        // From here on these three schemes go to m_urls instead of the desktop, and a test can
        // read what would have been opened. ftp gets no handler, since the tests expect such an
        // address to end in a toast.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_app.reset();
    }
    void init()
    {
        m_urls.opened.clear();
        // An empty toast is the starting point, so comparing toast() with an empty string proves
        // that the test raised none.
        m_app->container().read(overlayProvider).showToast(QString());
        // A marker: if "before" is still there after a click on copy, nothing was copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // Runs after a failed test too, so a page left open by an early return does not reach the next
    // one.
    void cleanup() { nav().popToRoot(); }

    // An empty "opened" means that no address may be opened, and an empty "toast" that no message
    // may appear. In each row exactly one of the two is filled.
    void tapOnALink_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("toast");
        QTest::newRow("https") << "https://example.com/a?b=1"
                               << "https://example.com/a?b=1"
                               << "";
        // The outer spaces are cut off before the address is opened; the port and the path are
        // kept.
        QTest::newRow("http with spaces") << " http://www.example.com:8080/x "
                                          << "http://www.example.com:8080/x"
                                          << "";
        QTest::newRow("ftp") << "ftp://files.example.org"
                             << ""
                             << "您点击的文本不是有效的网址：ftp://files.example.org";
        // QUrl stores the scheme in lower case, so the expected address is written that way.
        QTest::newRow("mixed-case scheme") << "HtTpS://example.com"
                                           << "https://example.com"
                                           << "";
        // The message shows the text without its outer spaces, unlike the one in
        // refusedOpenIsToasted().
        QTest::newRow("no scheme") << " www.example.com "
                                   << ""
                                   << "您点击的文本不是有效的网址：www.example.com";
        // The value is judged as a whole: a valid first line does not make it an address, and the
        // message repeats both lines.
        QTest::newRow("two lines") << "https://example.com\nrm -rf ~"
                                   << ""
                                   << "您点击的文本不是有效的网址：https://example.com\nrm -rf ~";
    }
    void tapOnALink()
    {
        QFETCH(QString, value);
        QFETCH(QString, opened);
        QFETCH(QString, toast);
        textViews()->onSpecialTextTap(value);
        // Compared without waiting, so the tap must have had its effect by the time it returns.
        QCOMPARE(m_urls.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // The local variable toast hides the method of the same name, hence this->.
        QCOMPARE(this->toast(), toast);
    }

    void refusedOpenIsToasted()
    {
        // UrlCatcher has no such slot, so the call by name fails and openUrl returns false. This
        // plays a desktop that refuses the address.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "noSuchSlot");
        textViews()->onSpecialTextTap(QStringLiteral("https://example.com "));
        // Put back before the comparison: a failing QCOMPARE returns at once and would leave the
        // broken handler to the tests that follow.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        // The space at the end is still there, so this message repeats the tapped text as it was
        // given.
        QCOMPARE(toast(), QStringLiteral("无法打开链接：https://example.com "));
    }

    // A conversation item: 21 lines show 20 and the overflow row; the link
    // opens the whole text; a click on a link in the text opens the address.
    void conversationTextIsCutAtTwentyLines()
    {
        // lines(20) gives 20 lines and the added break starts the 21st, one more than maxLines
        // allows. They are short enough for the width of 600, so none wraps and raises the count.
        const QString text = lines(20) + QStringLiteral("\n看 https://example.com/x");
        std::unique_ptr<QQuickItem> bubble(create(
            "CustomBubble { width: 600; isSender: true; TextPreviewWidget { maxLines: 20; overflowText: \"更多\" } }"));
        QVERIFY(bubble);
        // The text is set from C++, which saves escaping the line break inside the QML source.
        auto *widget = bubble->property("contentItem").value<QQuickItem *>();
        widget->setProperty("text", text);
        // The signal is declared in QML and has no C++ member to point to, so the string form is
        // needed.
        QSignalSpy overflow(widget, SIGNAL(overflowClicked()));
        auto *edit = child(widget, QStringLiteral("textPreviewText"));
        auto *more = child(widget, QStringLiteral("textPreviewMore"));
        QVERIFY(edit && more);
        // The edit still counts 21 lines although 20 are shown: the cut limits the visible height,
        // not the text.
        QVERIFY(m_app->waitUntil([&] { return edit->property("lineCount").toInt() == 21; }));
        QVERIFY(widget->property("cut").toBool());
        const double lineHeight = widget->property("lineHeight").toDouble();
        // Also keeps the divisions below from dividing by zero.
        QVERIFY(lineHeight > 10);
        // Rounding forgives less than half a line, so a whole line too many or too few fails.
        QCOMPARE(qRound(widget->height() / lineHeight), 20);
        QVERIFY(more->isVisible());
        QCOMPARE(more->property("text").toString(), QStringLiteral("更多"));
        m_app->click(more);
        QCOMPARE(overflow.count(), 1);

        // The same text without a limit shows every line and no overflow row.
        widget->setProperty("maxLines", 0);
        QVERIFY(!widget->property("cut").toBool());
        QCOMPARE(qRound(widget->height() / lineHeight), 21);
        QVERIFY(!more->isVisible());

        // A click on the link in the text opens it.
        QTest::mouseClick(m_app->window(), Qt::LeftButton, {},
                          charPoint(edit, text.indexOf(QStringLiteral("example"))));
        // The link stands in the 21st line, which can be clicked just because the limit was lifted
        // above. The offset in the plain text serves as the position in the edit, since links are
        // drawn with their own text.
        QVERIFY(m_app->waitUntil(
            [&] { return m_urls.opened == QList<QUrl>{QUrl(QStringLiteral("https://example.com/x"))}; }));
    }

    // Links are drawn as anchors; selecting everything and copying gives the plain text.
    void selectionCopiesPlainText()
    {
        // Two spaces in a row, angle brackets and line breaks are what a trip through HTML would
        // lose or change.
        const QString text =
            QStringLiteral("开头  <b>不是标签</b>\n见 ftp://files.example.org 和 www.example.com\n结尾");
        std::unique_ptr<QQuickItem> widget(create("TextPreviewWidget { width: 500 }"));
        QVERIFY(widget);
        widget->setProperty("text", text);
        const auto rendered = widget->property("rendered").value<RenderedText>();
        // The address beginning with www has no scheme and so is not among the links.
        QCOMPARE(rendered.links, QStringList{QStringLiteral("ftp://files.example.org")});
        QVERIFY(rendered.html.contains(QLatin1String("color:") + TextViews::linkColor));
        auto *edit = child(widget.get(), QStringLiteral("textPreviewText"));
        // Keys go to the item with the focus, so the click has to come before Ctrl+A and Ctrl+C.
        m_app->click(edit);
        QVERIFY(edit->hasActiveFocus());
        m_app->pressKey(Qt::Key_A, Qt::ControlModifier);
        m_app->pressKey(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(widget->property("selectedText").toString(), text);

        // The selected link is still drawn in blue.
        QRectF rect;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, text.indexOf(QStringLiteral("files"))));
        // The cursor rectangle is narrow, so it is widened by 30 pixels to the right to cover some
        // letters of the link.
        const QRect area = edit->mapRectToScene(rect.adjusted(0, 0, 30, 0)).toRect();
        // The window coordinates of area are used as pixel positions in this picture, which fits a
        // device pixel ratio of 1.
        const QImage shot = m_app->window()->grabWindow();
        bool blue = false;
        for (int x = area.left(); x < area.right() && !blue; ++x) {
            for (int y = area.top(); y < area.bottom() && !blue; ++y) {
                const QColor c = shot.pixelColor(x, y);
                // White fails on its red part and black on its blue part, so neither ordinary text
                // nor a plain background counts. One matching pixel ends both loops.
                blue = c.blue() > 200 && c.red() < 100;
            }
        }
        QVERIFY(blue);
    }

    // The caller's menu items come first, then copy and select all.
    void selectionMenu()
    {
        std::unique_ptr<QQuickItem> widget(
            create("TextPreviewWidget { width: 500; text: \"你好，世界\"; "
                   "menuItems: [{id: \"delete\", text: \"删除消息\"}, {id: \"copyAll\", text: \"复制全文\"}] }"));
        QVERIFY(widget);
        QSignalSpy chosen(widget.get(), SIGNAL(menuItemChosen(QString)));
        auto *edit = child(widget.get(), QStringLiteral("textPreviewText"));
        m_app->click(edit, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("textMenu_delete")));
        QStringList order;
        // A menu is a popup and not an item, so it is looked up as a QObject and not with child().
        auto *menu = widget->findChild<QObject *>(QStringLiteral("textMenu"));
        QVERIFY(menu);
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            order.append(entry->property("text").toString());
        }
        QCOMPARE(order, (QStringList{"删除消息", "复制全文", "复制", "全选"}));
        // Nothing is selected yet, so there is nothing to copy.
        QVERIFY(!m_app->item(QStringLiteral("textMenu_copy"))->isEnabled());
        QVERIFY(m_app->click(QStringLiteral("textMenu_selectAll")));
        QCOMPARE(widget->property("selectedText").toString(), QStringLiteral("你好，世界"));
        // Choosing an entry closes the menu, so it is opened again for each step. This right click
        // must also keep the selection, or copy would have nothing to take.
        m_app->click(edit, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("textMenu_copy")));
        QVERIFY(m_app->click(QStringLiteral("textMenu_copy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("你好，世界"));
        m_app->click(edit, Qt::RightButton);
        QVERIFY(m_app->waitForItem(QStringLiteral("textMenu_delete")));
        QVERIFY(m_app->click(QStringLiteral("textMenu_delete")));
        // Select all and copy were chosen before and did not emit the signal. It reports the
        // caller's own entries, by id.
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("delete"));
    }

    // In a 1000-pixel window the content box is at most 700 wide, the
    // margins on top; the painter sits on the bubble's side.
    void bubbleWidth_data()
    {
        QTest::addColumn<bool>("isSender");
        QTest::newRow("own") << true;
        QTest::newRow("other") << false;
    }
    void bubbleWidth()
    {
        QFETCH(bool, isSender);
        // The numbers below hold for this width alone.
        QCOMPARE(m_app->window()->width(), 1000);
        // 800 wide letters need far more than 700 pixels, so the box reaches its limit.
        std::unique_ptr<QQuickItem> bubble(create(QByteArray("CustomBubble { width: 1000; isSender: ") +
                                                  (isSender ? "true" : "false") + "; TextPreviewWidget { text: \"" +
                                                  QByteArray(400, 'w') + " " + QByteArray(400, 'w') + "\" } }"));
        QVERIFY(bubble);
        auto *box = child(bubble.get(), QStringLiteral("customBubbleBox"));
        QVERIFY(box);
        QCOMPARE(box->width(), 700.0);
        auto *painter = box->parentItem();
        // The 24 extra pixels are 7 on one side and 17 on the other. For an own message the box
        // starts at 7 and the wide side is on the right; for another's it starts at 17. The
        // painter then begins at 1000 - 724 = 276 or at 0.
        QCOMPARE(painter->width(), 700.0 + 24);
        QCOMPARE(painter->property("alignment").toInt() & Qt::AlignRight, isSender ? int(Qt::AlignRight) : 0);
        QCOMPARE(box->x(), isSender ? 7.0 : 17.0);
        QCOMPARE(painter->x(), isSender ? 1000.0 - 724 : 0.0);
        auto *content = bubble->property("contentItem").value<QQuickItem *>();
        // The content is 8 narrower than the box, and the painter is 14 taller than the content.
        QCOMPARE(content->width(), 692.0);
        QCOMPARE(painter->height(), content->height() + 14);

        // A short text keeps the bubble small.
        content->setProperty("text", QStringLiteral("好"));
        QVERIFY(box->width() < 100);
    }

    // The viewer screen shows the whole text and copies it.
    void textPreviewPage()
    {
        // One line more than the limit in the conversation test, so a limit left on in this page
        // would show.
        const QString text = lines(21);
        nav().push(QStringLiteral("TextPreviewPage"), {{QStringLiteral("text"), text}});
        QVERIFY(openedPage(QStringLiteral("textPreviewPage")));
        QVERIFY(m_app->showsText(QStringLiteral("查看文本")));
        auto *body = m_app->item(QStringLiteral("textPreviewBody"));
        QVERIFY(body);
        // The line height is zero until the text is laid out, and it is the divisor below.
        QVERIFY(m_app->waitUntil([&] { return body->property("lineHeight").toDouble() > 0; }));
        QVERIFY(!body->property("cut").toBool());
        QCOMPARE(qRound(body->height() / body->property("lineHeight").toDouble()), 21);
        // The overflow link may be absent or merely hidden; both pass.
        QVERIFY(!m_app->item(QStringLiteral("textPreviewMore")) ||
                !m_app->item(QStringLiteral("textPreviewMore"))->isVisible());
        QVERIFY(m_app->click(QStringLiteral("textPreviewCopy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(toast(), QStringLiteral("复制成功"));
    }

    // Empty bytes mean that the file is not written at all, so "missing file" hands over a path
    // with nothing behind it.
    void textTilePreviewPage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no path") << "" << QByteArray() << "文件不存在";
        QTest::newRow("missing file") << "missing.txt" << QByteArray() << "文件不存在";
        // In UTF-8 the byte e9 opens a sequence of three bytes, and the space after it cannot
        // continue one.
        QTest::newRow("not utf-8") << "latin1.txt" << QByteArray("caf\xe9 cr\xe8me") << "数据加载失败";
        QTest::newRow("good file") << "good.txt" << QByteArray("第一行\n第二行 https://example.com")
                                   << "第一行\n第二行 https://example.com";
    }
    void textTilePreviewPage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QVariantMap args;
        // Without a file name the page gets no filePath argument at all, which is a different case
        // from a path that leads nowhere.
        if (!file.isEmpty())
            args.insert(QStringLiteral("filePath"), bytes.isEmpty() ? m_dir.filePath(file) : writeFile(file, bytes));
        nav().push(QStringLiteral("TextTilePreviewPage"), args);
        QVERIFY(openedPage(QStringLiteral("textTilePreviewPage")));
        QVERIFY(m_app->showsText(QStringLiteral("查看文本文件")));
        auto *text = m_app->item(QStringLiteral("textTilePreviewText"));
        QVERIFY(text);
        // The reading may end after the page has opened, so the text is awaited. The click on copy
        // must come after it.
        QVERIFY(m_app->waitUntil([&] { return text->property("text").toString() == shown; }));
        QVERIFY(m_app->click(QStringLiteral("textTilePreviewCopy")));
        // True just for the good file: the missing ones have no bytes, and for latin1.txt the page
        // shows the message, which differs from the decoded bytes. In those cases a click on copy
        // must leave the clipboard and the toast alone.
        const bool read = !bytes.isEmpty() && shown == QString::fromUtf8(bytes);
        QCOMPARE(QGuiApplication::clipboard()->text(), read ? shown : QStringLiteral("before"));
        QCOMPARE(toast(), read ? QStringLiteral("复制成功") : QString());
    }

    // Share shows the file in the file manager (here: the folder, handed to
    // the desktop when there is no session bus).
    void shareShowsTheFile()
    {
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("a session bus would show the file in a real file manager");
        const QString path = writeFile(QStringLiteral("share.txt"), "分享");
        nav().push(QStringLiteral("TextTilePreviewPage"), {{QStringLiteral("filePath"), path}});
        QVERIFY(openedPage(QStringLiteral("textTilePreviewPage")));
        QVERIFY(m_app->click(QStringLiteral("textTilePreviewShare")));
        // Caught by the handler for the file scheme, which keeps a real file manager from opening.
        QVERIFY(m_app->waitUntil([&] { return !m_urls.opened.isEmpty(); }));
        // The address is that of the folder and ends in a slash, which m_dir.path() does not have.
        QCOMPARE(m_urls.opened.constFirst().toLocalFile(), m_dir.path() + QLatin1Char('/'));
    }
};

// The classes with Q_OBJECT stand in this source file and not in a header, so the moc output is
// included at the end.
QTEST_MAIN(TextScreensTest)
#include "tst_text_screens.moc"
