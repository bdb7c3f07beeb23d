// The send side's screens on the real root view: the outbox page and card,
// the send waiting page against a scripted receiver on loopback, and the
// progress page with its cancel question, next to a receive session of
// another id.
#include "core/i18n/locale_settings.h"
#include "core/navigation/navigator.h"
#include "core/settings/persistence_service.h"
#include "core/util/monotonic_clock.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "nearby/api_route.h"
#include "nearby/http/http_server.h"
#include "nearby/send/send_notifier.h"
#include "nearby/server/server_notifier.h"
#include "nearby/transfer/cross_file_converters.h"
#include "nearby/transfer/progress_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"
#include "support/await_future.h"
#include "support/qml_app.h"
#include "support/sender_requests.h"

#include <QImage>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QtTest>

using namespace kvr;
using kvr::test::await;

namespace {

// A receiver whose answer to an offer the test chooses; uploads are read and
// then held unanswered, so a session stays sending.
struct ScriptedReceiver {
    // Takes an upload's bytes and drops them. pipeTo() needs somewhere to write, and the tests
    // care about when a body was read, not about what it held.
    struct Discard : BodySink {
        void write(const char *, qsizetype) override {}
    };

    // What the prepare-upload handler answers. The data-driven test carries these values through
    // its table as int and casts them back, so they must stay convertible both ways.
    enum class Offer { hold, accept, decline, busy, fail };
    // Read when a request arrives, not when the server starts, so a test sets it before it starts
    // a session. It keeps its value between tests: a test that depends on the answer has to set it
    // itself.
    Offer offer = Offer::hold;
    // Uploads are held without reading their bodies: the sender gets no
    // further than what the connection's buffers take.
    bool readUploads = true;
    // Null until start() has run. device() reads the port from it without a check, so no device
    // can be made earlier.
    std::shared_ptr<HttpServer> server;
    // The query string of each cancel request, in order of arrival. Nothing but the tests empties
    // it, so a test that counts cancels clears it first.
    QStringList cancels;
    // The promises of requests still waiting for an answer. They have to be kept here: a QPromise
    // destroyed before it finishes cancels its future, and the request would end instead of
    // hanging. They are shared pointers because QPromise can't be copied.
    QList<std::shared_ptr<QPromise<HttpServerResponse>>> held;

    // Makes a promise that is started but has no result, so its future stays running until
    // release() gives it a response and finishes it.
    static std::shared_ptr<QPromise<HttpServerResponse>> newHeld()
    {
        auto promise = std::make_shared<QPromise<HttpServerResponse>>();
        promise->start();
        return promise;
    }

    // Registers the three routes and waits until the server listens. The handlers capture this
    // object, so it must stay in place and outlive the server; cleanupTestCase() closes the server
    // while the receiver still exists.
    void start()
    {
        HttpRouter router;
        router.post(
            apiRouteV2Path(ApiRoute::prepareUpload), [this](const HttpServerRequest &r) -> QFuture<HttpServerResponse> {
                // The refusals and the acceptance return at once with a ready future. Only hold
                // leaves the switch and falls through to the promise below it.
                switch (offer) {
                case Offer::decline:
                    return QtFuture::makeReadyFuture(
                        HttpServerResponse::refusal(403, "File request declined by recipient"));
                case Offer::busy:
                    return QtFuture::makeReadyFuture(HttpServerResponse::refusal(409, "Blocked by another session"));
                case Offer::fail: return QtFuture::makeReadyFuture(HttpServerResponse::refusal(500, "Disk full"));
                case Offer::accept: {
                    QJsonObject tokens;
                    // Each offered file id gets a token made from it: an offer of the files "a"
                    // and "b" is answered with {"a": "tok-a", "b": "tok-b"}. The session id beside
                    // them is fixed, so tests can look for "remote-1" in what the sender sends
                    // later.
                    for (const QString &id : QJsonDocument::fromJson(r.body).object().value("files").toObject().keys())
                        tokens.insert(id, "tok-" + id);
                    return QtFuture::makeReadyFuture(
                        HttpServerResponse::json(200, QJsonObject{{"sessionId", "remote-1"}, {"files", tokens}}));
                }
                case Offer::hold: break;
                }
                held << newHeld();
                return held.last()->future();
            });
        // Read whole, whatever its size, then held.
        router.post(
            apiRouteV2Path(ApiRoute::upload),
            [this](const HttpServerRequest &r) -> QFuture<HttpServerResponse> {
                // Returns without touching the body stream, so nobody drains the connection and a
                // large upload gets stuck part of the way.
                if (!readUploads) {
                    held << newHeld();
                    return held.last()->future();
                }
                // The promise is added to the list only once the whole body has been read, so a
                // non-empty list tells a test that an upload came in completely. The continuation
                // runs in qApp's thread, where the tests use the list too. It returns a future
                // itself, and unwrap() flattens the two into the one the router expects.
                return r.bodyStream->pipeTo(std::make_shared<Discard>())
                    .then(qApp,
                          [this](qint64) {
                              held << newHeld();
                              return held.last()->future();
                          })
                    .unwrap();
            },
            BodyMode::streamed);
        router.post(apiRouteV2Path(ApiRoute::cancel), [this](const HttpServerRequest &r) {
            // Recorded before the answer goes out, so a sender that has its 200 can rely on the
            // entry being there.
            cancels << r.query.toString();
            return QtFuture::makeReadyFuture(HttpServerResponse::json(200));
        });
        HttpServerConfig config;
        config.host = QStringLiteral("127.0.0.1");
        server = await(HttpServer::start(config, std::move(router)));
    }

    // Answers everything held with a 500 and empties the list, so a second call does nothing and
    // no promise is finished twice. Requests that arrive afterwards are held anew and need another
    // call.
    void release()
    {
        for (const auto &promise : std::as_const(held)) {
            promise->addResult(HttpServerResponse::refusal(500, "gone"));
            promise->finish();
        }
        held.clear();
    }

    Device device() const
    {
        Device d;
        d.did = QStringLiteral("did-peer");
        d.ip = QStringLiteral("127.0.0.1");
        d.version = QStringLiteral("2.0");
        // The port the server really listens on, which is known only after start().
        d.port = server->port();
        d.fingerprint = QStringLiteral("peer-fingerprint");
        d.alias = QStringLiteral("书房电脑");
        d.deviceModel = QStringLiteral("Linux");
        return d;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, all on one app, one temporary
// directory and one receiver. State therefore carries over from test to test unless cleanup() or a
// scope guard in the test puts it back.
class SendScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::QmlApp> m_app;
    // Holds every file the tests send and also serves as the receive session's destination. The
    // directory is deleted together with this object, so the paths are valid for the whole run.
    std::unique_ptr<QTemporaryDir> m_files;
    ScriptedReceiver m_receiver;

    // This accessor and the three after it go through m_app, so they work only between
    // initTestCase() and the end of cleanupTestCase().
    Container &c() { return m_app->container(); }
    Navigator &nav() { return c().read(navigatorProvider); }
    SendNotifier &send() { return c().read(sendProvider); }
    SelectedSendingFilesNotifier &outbox() { return c().read(selectedSendingFilesProvider); }

    // Creates or overwrites the file and returns its full path. The content is on disk by then,
    // because the QFile closes when the function returns. A failure aborts the run, since QVERIFY
    // in a helper would leave just the helper and let the test go on.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_files->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write a test file");
        f.write(content);
        return path;
    }

    // Writes a real, decodable picture of one colour; the thumbnail check needs more than a file
    // with an image's name. QImage takes the format from the suffix of the name.
    QString writeImage(const QString &name)
    {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(QColor(30, 140, 90));
        const QString path = m_files->filePath(name);
        image.save(path);
        return path;
    }

    // A property of the named item inside `item`; invalid when there is none.
    static QVariant childProperty(QQuickItem *item, const char *name, const char *property)
    {
        // findChild() follows QObject parents at any depth, and it also finds hidden items.
        // shownBelow() below differs on both points: it follows visual children and skips what is
        // not visible.
        QQuickItem *child = item->findChild<QQuickItem *>(QLatin1String(name));
        return child ? child->property(property) : QVariant();
    }

    // Waits for the notifier to finish, so the entries are in the outbox's state when this
    // returns.
    void fillOutbox(const QStringList &paths)
    {
        await(outbox().addFiles<QString>([](const QString &p) { return CrossFileConverters::convertFilePath(p); },
                                         paths));
    }

    // The index of the entry with this title, or -1 if there is none. A text message is found by
    // its content, because its bytes are what the tests know of it. The pages name their row items
    // by this index, so it has to be looked up again after each change of the list.
    int rowOf(const QString &title)
    {
        const QList<CrossFile> entries = outbox().state();
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).name == title ||
                (entries.at(i).bytes && QString::fromUtf8(*entries.at(i).bytes) == title))
                return i;
        return -1;
    }

    // Lets the page stack finish its transitions, so that no leaving page
    // still answers to a name.
    void settle()
    {
        // With no page stack the wait ends at once. The short extra pause leaves the event loop
        // time for what follows a finished transition.
        QQuickItem *stack = m_app->item(QStringLiteral("pageStack"));
        m_app->waitUntil([&] { return !stack || !stack->property("busy").toBool(); });
        QTest::qWait(100);
    }

    // Whether a visible item of that name lies below the item.
    static bool shownBelow(QQuickItem *item, const QString &name)
    {
        // Looks through the visual tree depth first. A hidden child is skipped with its whole
        // subtree, and the item the search starts from is not tested itself.
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == name || shownBelow(child, name))
                return true;
        }
        return false;
    }

    // Settles first, so the click can't land on a page that is still sliding in or out. It returns
    // false if the item doesn't turn up, which lets callers wrap it in QVERIFY and fail in their
    // own line.
    bool clickButton(const QString &name)
    {
        settle();
        QQuickItem *item = m_app->waitForItem(name);
        if (!item)
            return false;
        m_app->click(item);
        return true;
    }

    // Does nothing unless KVR_SCREENSHOT_DIR is set. Otherwise it saves name-light.png and
    // name-dark.png there and ends on the light theme. The waits add up to 1.6 seconds per call,
    // so nothing with tight timing should follow it directly.
    void screenshot(const QString &name)
    {
        const QByteArray dir = qgetenv("KVR_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(800); // entrance animations
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            c().read(settingsProvider).setTheme(mode);
            QTest::qWait(400);
            m_app->window()->grabWindow().save(QString::fromUtf8(dir) + "/" + name +
                                               (mode == ThemeMode::dark ? "-dark" : "-light") + ".png");
        }
        c().read(settingsProvider).setTheme(ThemeMode::light);
    }

    // The sending session to the receiver, its progress page on top.
    QString startSending(const QStringList &paths)
    {
        // Leaves the receiver accepting offers after this returns. Callers that want another
        // answer later have to set it again.
        m_receiver.offer = ScriptedReceiver::Offer::accept;
        QList<CrossFile> files;
        for (const QString &path : paths)
            files << CrossFileConverters::convertFilePath(path);
        // The test pushes no page itself: starting the session is what brings the progress page up
        // once the offer is accepted. The uploads are held, so the session is still sending when
        // the page is checked. An empty id tells the caller that the page did not appear.
        const QString id = send().startSession(m_receiver.device(), files).sessionId;
        if (!m_app->waitUntil([&] { return nav().currentName() == QLatin1String("ProgressPage"); }))
            return {};
        settle();
        return id;
    }

    // An incoming session of another id, as the receive side keeps it.
    void injectReceiveSession(SessionStatus status)
    {
        // Works on a copy of the server's state and returns it as the new one, so callers start
        // the server first. The sender is the same peer the send session goes to, which leaves the
        // session id to tell the two apart.
        c().read(serverProvider).updateState([status, this](const ServerState &s) {
            ServerState next = s;
            ReceiveSessionState session;
            session.sessionId = QStringLiteral("recv-1");
            session.status = status;
            session.sender = m_receiver.device();
            ReceivingFile file;
            file.file.id = QStringLiteral("r1");
            file.file.fileName = QStringLiteral("incoming.bin");
            // Shown as "4.0 KB". The send session's page is checked for not showing "incoming.bin
            // (4.0 KB)".
            file.file.size = 4096;
            file.status = FileStatus::sending;
            session.files.insert(file.file.id, file);
            // One second in the past, so the session has already been running for a while when a
            // page computes with it.
            session.startTime = monotonicMs() - 1000;
            session.destinationDirectory = m_files->path();
            next.session = session;
            return next;
        });
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::QmlApp>();
        QVERIFY(m_app->window());
        m_files = std::make_unique<QTemporaryDir>();
        m_receiver.start();
    }

    // Runs after each test, including one that stopped at a failed check, so it can't assume the
    // test got to its end. Held requests are answered first, then the sessions, pages, outbox and
    // server are taken down.
    void cleanup()
    {
        m_receiver.release();
        // A copy of the list, because closeSession() changes the state this loop would otherwise
        // be walking through.
        const QList<SendSessionState> sessions = send().state();
        for (const SendSessionState &s : sessions)
            send().closeSession(s.sessionId);
        nav().popToRoot();
        await(outbox().reset());
        // Tests that need the server stop it at their end. This catches the ones that failed
        // before they got there.
        if (c().read(serverProvider).state())
            await(c().read(serverProvider).stopServer());
        settle();
    }

    // The receiver's server is closed before the app goes, after a last release so that no request
    // is left waiting. The null check covers a run in which initTestCase() stopped before the
    // receiver was started.
    void cleanupTestCase()
    {
        m_receiver.release();
        if (m_receiver.server)
            await(m_receiver.server->close());
        m_app.reset();
    }

    void outboxPageListsEditsAndRemoves()
    {
        const QString image = writeImage("photo.png");
        fillOutbox({image, writeFile("notes.txt", "abc"), writeFile("data.bin", QByteArray(2048, 'x'))});
        // This entry is built by hand and passed through a converter that returns it unchanged,
        // because convertFilePath() would be asked about a file that does not exist.
        CrossFile gone;
        gone.name = QStringLiteral("gone.png");
        gone.fileType = FileType::image;
        gone.path = m_files->filePath(QStringLiteral("gone.png")); // never written
        await(outbox().addFiles<CrossFile>([](const CrossFile &f) { return f; }, {gone}, false));
        await(outbox().addMessage(QStringLiteral("第一行\n第二行")));
        // Three files from disk, the one without a file, and the message.
        QCOMPARE(outbox().state().size(), 5);

        nav().push(QStringLiteral("SelectedFilesPage"));
        QVERIFY(m_app->waitForItem("selectedFilesPage"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件：5")); }));
        // The row puts a message in quotes and on one line: its line break is shown as a space.
        // The state keeps the break, which is why rowOf() is asked for the text with "\n".
        QVERIFY(m_app->showsText(QStringLiteral("\"第一行 第二行\"")));
        QVERIFY(m_app->showsText(QStringLiteral("photo.png")));
        QVERIFY(m_app->showsText(QStringLiteral("2.0 KB")));
        // The expected total is computed from the state, since the encoded size of the picture is
        // not known in advance. The division by 1024 with one decimal matches how the page writes
        // KB.
        QVERIFY(m_app->showsText(QStringLiteral("大小：") +
                                 QString::number(double(outbox().state().at(0).size + outbox().state().at(1).size +
                                                        outbox().state().at(2).size + outbox().state().at(3).size +
                                                        outbox().state().at(4).size) /
                                                     1024,
                                                 'f', 1) +
                                 " KB"));
        // The image shows its picture, decoded off the main thread.
        const int imageRow = rowOf(QStringLiteral("photo.png"));
        auto *imageCard = m_app->item(QStringLiteral("selectedFilesRow_%1").arg(imageRow));
        QVERIFY(imageCard);
        // The decoding finishes at some later moment, so this has to wait. The checks of the
        // message's row can follow directly, as its icon depends on no file.
        QVERIFY(m_app->waitUntil([&] { return shownBelow(imageCard, QStringLiteral("thumbnailPicture")); }));
        auto *textCard =
            m_app->item(QStringLiteral("selectedFilesRow_%1").arg(rowOf(QStringLiteral("第一行\n第二行"))));
        QVERIFY(shownBelow(textCard, QStringLiteral("thumbnailIcon")));
        QVERIFY(!shownBelow(textCard, QStringLiteral("thumbnailPicture")));
        // An image whose file is gone shows its kind's icon.
        auto *goneCard = m_app->item(QStringLiteral("selectedFilesRow_%1").arg(rowOf(QStringLiteral("gone.png"))));
        QVERIFY(m_app->waitUntil([&] { return shownBelow(goneCard, QStringLiteral("thumbnailIcon")); }));
        QVERIFY(!shownBelow(goneCard, QStringLiteral("thumbnailPicture")));
        screenshot(QStringLiteral("outbox-page"));

        // Removing one of several keeps the page.
        QVERIFY(clickButton(QStringLiteral("selectedFilesDelete_%1").arg(rowOf(QStringLiteral("data.bin")))));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件：4")); }));
        QCOMPARE(rowOf(QStringLiteral("data.bin")), -1);
        QCOMPARE(nav().currentName(), QStringLiteral("SelectedFilesPage"));

        // Editing a text: cancelling changes nothing, confirming moves the new text to the front.
        const int textRow = rowOf(QStringLiteral("第一行\n第二行"));
        QVERIFY(clickButton(QStringLiteral("selectedFilesEdit_%1").arg(textRow)));
        QVERIFY(m_app->waitForItem("messageInputField"));
        QVERIFY(clickButton("messageInputCancel"));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item("messageInputField"); }));
        // The same index as before the dialog, so cancelling neither changed the text nor moved
        // the entry.
        QCOMPARE(rowOf(QStringLiteral("第一行\n第二行")), textRow);

        QVERIFY(clickButton(QStringLiteral("selectedFilesEdit_%1").arg(textRow)));
        m_app->click(m_app->waitForItem("messageInputField"));
        // The click may put the cursor anywhere in the text. Ctrl+End goes to the end of the whole
        // text, where End alone would stop at the end of the current line, so "!" lands after the
        // second line.
        m_app->pressKey(Qt::Key_End, Qt::ControlModifier);
        m_app->typeText(QStringLiteral("!"));
        QVERIFY(clickButton("messageInputConfirm"));
        QVERIFY(m_app->waitUntil([&] { return rowOf(QStringLiteral("第一行\n第二行!")) == 0; }));
        // Still four entries: the edited text replaced the old one and was not added beside it.
        QCOMPARE(outbox().state().size(), 4);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("\"第一行 第二行!\"")); }));

        // "全部删除" empties the outbox and closes the page.
        QVERIFY(clickButton("selectedFilesRemoveAll"));
        // Depth 0 means that only the root view is left.
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        QVERIFY(outbox().state().isEmpty());
    }

    void deletingTheOnlyEntryClosesThePage()
    {
        fillOutbox({writeFile("only.txt", "1")});
        nav().push(QStringLiteral("SelectedFilesPage"));
        QVERIFY(clickButton("selectedFilesDelete_0"));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        QVERIFY(m_app->waitUntil([&] { return outbox().state().isEmpty(); }));
    }

    // One row for each answer to the offer, with the status line and the button label the page
    // should show. While the offer is open the button says "取消"; after a refusal it says "关闭".
    void cardSendsTheOutboxAndTheSendPageShowsTheOffer_data()
    {
        QTest::addColumn<int>("offer");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("button");
        QTest::newRow("waiting") << int(ScriptedReceiver::Offer::hold) << "等待响应中..."
                                 << "取消";
        QTest::newRow("declined") << int(ScriptedReceiver::Offer::decline) << "对方拒绝了请求。"
                                  << "关闭";
        QTest::newRow("busy") << int(ScriptedReceiver::Offer::busy) << "对方正在处理另一个请求。"
                              << "关闭";
        QTest::newRow("failed") << int(ScriptedReceiver::Offer::fail) << "错误"
                                << "关闭";
    }
    void cardSendsTheOutboxAndTheSendPageShowsTheOffer()
    {
        QFETCH(int, offer);
        QFETCH(QString, line);
        QFETCH(QString, button);
        m_receiver.offer = ScriptedReceiver::Offer(offer);
        // The rows share one receiver, and the cancel of an earlier row would spoil the count of
        // exactly one at the end.
        m_receiver.cancels.clear();
        fillOutbox({writeFile("send-me.txt", "hello")});

        // The outbox card, placed on the home page, sends to its target device.
        QQmlComponent component(&m_app->engine());
        component.setData("import Qinghedu\nSelectedFilesWidget { width: 500 }", QUrl());
        std::unique_ptr<QObject> card(component.create());
        QVERIFY2(card, qPrintable(component.errorString()));
        auto *cardItem = qobject_cast<QQuickItem *>(card.get());
        // Gives the card a place in the window's visual tree, without which it could not be seen
        // or clicked. Ownership stays with the unique_ptr, so the card also goes away when a check
        // fails early.
        cardItem->setParentItem(m_app->window()->contentItem());
        cardItem->setProperty("targetDevice", QVariant::fromValue(m_receiver.device()));
        QVERIFY(clickButton("selectedFilesWidgetSend"));

        QVERIFY(m_app->waitForItem("sendPage"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(line); }));
        QVERIFY(m_app->showsText(QStringLiteral("书房电脑")));
        QVERIFY(m_app->showsText(button));
        // The target's tile: its name, "#" with the last part of its address,
        // its model, and the picture of its system.
        QQuickItem *target = m_app->waitForItem("sendTargetDevice");
        QVERIFY(target);
        QCOMPARE(childProperty(target, "deviceTileAlias", "text").toString(), QStringLiteral("书房电脑"));
        QCOMPARE(childProperty(target, "deviceTileAddress", "text").toString(), QStringLiteral("#1"));
        QCOMPARE(childProperty(target, "deviceTileModel", "text").toString(), QStringLiteral("Linux"));
        QVERIFY(childProperty(target, "devicePicture", "source").toUrl().path().endsWith(QLatin1String("/linux.svg")));
        QVERIFY(childProperty(target, "devicePicture", "visible").toBool());
        // Only a failed offer has an error to show.
        QCOMPARE(m_app->item(QStringLiteral("sendErrorInfo")) != nullptr, offer == int(ScriptedReceiver::Offer::fail));
        // A refused offer stays in the state as a session until its page is closed, so this holds
        // for all four rows.
        QCOMPARE(send().state().size(), 1);
        if (offer == int(ScriptedReceiver::Offer::hold))
            screenshot(QStringLiteral("send-page-waiting"));
        if (offer == int(ScriptedReceiver::Offer::decline))
            screenshot(QStringLiteral("send-page-declined"));

        // Its button cancels the session (telling the receiver) and closes the page.
        QVERIFY(clickButton("sendPageButton"));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        QVERIFY(send().state().isEmpty());
        // The cancel request travels over the network on its own and may arrive after the page has
        // closed. One is expected in every row, also when the receiver had already refused.
        QVERIFY(m_app->waitUntil([&] { return m_receiver.cancels.size() == 1; }));
        QCOMPARE(outbox().state().size(), 1); // a cancelled offer keeps the outbox
        card.reset();
    }

    void backActionOnTheSendPageCancelsTheOffer()
    {
        // The offer has to stay open, so that Escape meets a session that is still waiting.
        m_receiver.offer = ScriptedReceiver::Offer::hold;
        const QString id =
            send()
                .startSession(m_receiver.device(), {CrossFileConverters::convertFilePath(writeFile("b.txt", "b"))})
                .sessionId;
        QVERIFY(m_app->waitForItem("sendPage"));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        // The session is removed, not just marked as cancelled, so looking it up by its id finds
        // nothing.
        QVERIFY(!send().session(id));
    }

    void emptyOutboxSendShowsNoFilesNotice()
    {
        QQmlComponent component(&m_app->engine());
        component.setData("import Qinghedu\nSelectedFilesWidget {}", QUrl());
        std::unique_ptr<QObject> card(component.create());
        QVERIFY(card);
        QVERIFY(!qobject_cast<QQuickItem *>(card.get())->isVisible()); // no card, so no "发送", while empty
        // The card is hidden while the outbox is empty, so there is no button to click and its
        // function is called directly. The local name hides the accessor send(), hence the this->
        // further down.
        QQmlExpression send(qmlContext(card.get()), card.get(), QStringLiteral("sendFiles()"));
        send.evaluate();
        QVERIFY(m_app->waitForItem("noFilesClose"));
        QVERIFY(m_app->showsText(QStringLiteral("未选择文件")));
        QVERIFY(m_app->showsText(QStringLiteral("请至少选择一个文件。")));
        QVERIFY(this->send().state().isEmpty());
        QVERIFY(clickButton("noFilesClose"));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
    }

    void progressPageShowsItsSendSessionAndCancelsOnlyIt()
    {
        // A receive session of another id runs at the same time.
        QVERIFY(await(c().read(serverProvider).startServer(QStringLiteral("Me"), false, 0)).has_value());
        // Put in place before the send starts, so the progress page has to choose between two
        // running sessions from the moment it opens.
        injectReceiveSession(SessionStatus::sending);

        const QString small = writeFile("small.txt", "0123456789");
        // 2 MiB is 2097152 bytes. With the 10 bytes of the small file the total is 2097162, which
        // is still written as "2.0 MB".
        const QString big = writeFile("big.bin", QByteArray(2 * 1024 * 1024, 'b'));
        const QString id = startSending({small, big});
        QVERIFY(!id.isEmpty());
        QVERIFY(m_app->waitForItem("progressPage"));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("正在发送文件")); }));
        QVERIFY(!m_app->showsText(QStringLiteral("正在接收文件")));
        QVERIFY(!m_app->showsText(QStringLiteral("incoming.bin (4.0 KB)")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("small.txt")); }));
        QVERIFY(m_app->showsText(QStringLiteral(" (2.0 MB)")));
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件：0 / 2")); }));
        QVERIFY(m_app->showsText(QStringLiteral("大小：0 B / 2.0 MB")));
        // The dash stands in for the time left: with no byte counted there is nothing to estimate
        // from.
        QVERIFY(m_app->showsText(QStringLiteral("总进度 (-)")));
        // The files go one after the other, and the first upload is held unanswered, so the second
        // can't begin.
        QVERIFY(m_app->showsText(QStringLiteral("队列"))); // the second file waits
        QVERIFY(!m_app->item("progressSpeedLine"));
        // The status texts follow a change of the interface's language.
        const auto baseLocale = qScopeGuard([] { LocaleSettings::instance().setLocale(kBaseLocale); });
        // The guard above restores the base locale even if a check fails in between; the later
        // tests compare Chinese texts in that locale.
        LocaleSettings::instance().setLocale(AppLocale::zhTw);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("整體進度 (-)")); }));
        QVERIFY(m_app->showsText(QStringLiteral("佇列")));
        LocaleSettings::instance().setLocale(kBaseLocale);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("总进度 (-)")); }));
        QVERIFY(m_app->showsText(QStringLiteral("队列")));

        // Progress of both files: one finished, the other half way. The rows
        // change where they are: the views keep their items.
        QQuickItem *const secondRow = m_app->item("progressFileStatus_1");
        // The pointer is compared again after the progress has changed. An equal pointer means the
        // view updated its delegate and did not build a new one.
        QVERIFY(secondRow);
        const auto files = send().session(id)->files;
        auto &progress = c().read(progressProvider);
        // Set by hand, since the receiver answers no upload and the first file would not finish by
        // itself. The page counts a file at 1.0 as done, hence "1 / 2".
        progress.setProgress(id, files.at(0).file.id, 1.0);
        progress.setProgress(id, files.at(1).file.id, 0.5);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("文件：1 / 2")); }));
        // 10 bytes plus half of 2097152 make 1048586, which is written as "1.0 MB".
        QVERIFY(m_app->showsText(QStringLiteral("大小：1.0 MB / 2.0 MB")));
        QVERIFY(m_app->waitUntil([&] { return m_app->item("progressSpeedLine") != nullptr; }));
        QVERIFY(m_app->item("progressSpeedLine")->property("text").toString().startsWith(QStringLiteral("速度：")));
        QVERIFY(m_app->item("progressSpeedLine")->property("text").toString().endsWith(QStringLiteral("/s")));
        const QString label = m_app->item("progressSessionLabel")->property("text").toString();
        // The time left depends on the measured speed, so only its form is checked: minutes, a
        // colon and two digits for the seconds.
        QVERIFY2(QRegularExpression(QStringLiteral("^总进度 \\(\\d+:\\d\\d\\)$")).match(label).hasMatch(),
                 qPrintable(label));
        QVERIFY(m_app->item("progressFileBar_0")); // the running file has its own bar
        QCOMPARE(m_app->item("progressFileStatus_1"), secondRow);
        // The bar weighs files by size, not by number: 1048586 / 2097162 is about 0.500002,
        // whereas the mean of 1.0 and 0.5 would give 0.75.
        QCOMPARE(m_app->item("progressOverallBar")->property("progress").toDouble(), (10.0 + 1048576) / (10 + 2097152));
        screenshot(QStringLiteral("progress-page-sending"));

        // "取消" asks first; "继续" keeps everything running.
        QVERIFY(clickButton("progressLeave"));
        QVERIFY(m_app->waitForItem("cancelSessionContinue"));
        for (const char *text : {"取消文件传输", "要取消文件传输吗？", "继续", "取消"})
            QVERIFY2(m_app->showsText(QString::fromUtf8(text)), text);
        screenshot(QStringLiteral("cancel-session-dialog"));
        QVERIFY(clickButton("cancelSessionContinue"));
        QVERIFY(m_app->waitUntil([&] { return !m_app->item("cancelSessionContinue"); }));
        QCOMPARE(nav().currentName(), QStringLiteral("ProgressPage"));
        QVERIFY(send().session(id));

        // "取消" in the question cancels this page's send session only.
        m_receiver.cancels.clear();
        QVERIFY(clickButton("progressLeave"));
        QVERIFY(clickButton("cancelSessionConfirm"));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        QVERIFY(!send().session(id));
        QVERIFY(m_app->waitUntil([&] { return m_receiver.cancels.size() == 1; }));
        // The sender names the session by the id the receiver gave it in its answer, not by its
        // own local id.
        QVERIFY(m_receiver.cancels.first().contains(QStringLiteral("sessionId=remote-1")));
        const auto &server = c().read(serverProvider).state();
        QVERIFY(server && server->session && server->session->sessionId == QStringLiteral("recv-1"));
        QCOMPARE(server->session->status, SessionStatus::sending);

        await(c().read(serverProvider).stopServer());
    }

    // The bytes stop (the receiver's link went down): with nothing else
    // changing, the page does not freeze as if they still moved: the speed
    // falls and the time left grows, second by second. When the uploads then
    // fail, nothing arrived and the page says the send failed, counting none
    // of what went over the wire.
    void aStalledSendShowsItAndAFailedOneSaysSo()
    {
        // Only the progress set here reaches the page (the throttle's clock stands still).
        send().setProgressClock([] { return qint64(0); });
        const auto clock = qScopeGuard([this] { send().setProgressClock({}); });
        const QString id = startSending(
            {writeFile("stall.bin", QByteArray(2 * 1024 * 1024, 's')), writeFile("after.bin", QByteArray(100, 'a'))});
        QVERIFY(!id.isEmpty());
        // The first upload was read and waits for its answer.
        QVERIFY(m_app->waitUntil([&] { return !m_receiver.held.isEmpty(); }));
        QCOMPARE(send().session(id)->files.at(0).status, FileStatus::sending);
        // Half of the 2 MiB file gives the "1.0 MB" checked below. This is the last progress set
        // in the test, so a later change of speed or time comes from the page's own updating.
        c().read(progressProvider).setProgress(id, send().session(id)->files.at(0).file.id, 0.5);
        QVERIFY(m_app->waitUntil([&] { return m_app->item("progressSpeedLine") != nullptr; }));
        const auto textOf = [&](const char *name) { return m_app->item(name)->property("text").toString(); };
        const QString speed = textOf("progressSpeedLine");
        QVERIFY(m_app->waitUntil([&] { return textOf("progressSpeedLine") != speed; }));
        // The speed has already changed while the amount has not: the page recalculates without
        // inventing bytes.
        QCOMPARE(textOf("progressSizeLine"), QStringLiteral("大小：1.0 MB / 2.0 MB"));
        const QString label = textOf("progressSessionLabel");
        QVERIFY(m_app->waitUntil([&] { return textOf("progressSessionLabel") != label; }));
        // Turns the label into seconds, so that times compare as numbers: "总进度 (1:05)" gives 65. A
        // label without a time gives -1, which the check below rules out for the first reading.
        const auto seconds = [](const QString &label) {
            const auto m = QRegularExpression(QStringLiteral("^总进度 \\((\\d+):(\\d\\d)\\)$")).match(label);
            return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
        };
        QVERIFY2(seconds(label) >= 0 && seconds(textOf("progressSessionLabel")) > seconds(label),
                 qPrintable(label + QLatin1String(" → ") + textOf("progressSessionLabel")));

        // Both uploads are refused.
        QVERIFY(m_app->waitUntil([&] {
            // Called again on each poll. The second upload starts only after the first has been
            // refused, so it is not yet in the list when the first call empties it.
            m_receiver.release();
            const auto session = send().session(id);
            return session && session->status == SessionStatus::finishedWithErrors;
        }));
        QVERIFY(m_app->waitUntil([&] { return textOf("progressSessionLabel") == QStringLiteral("发送失败"); }));
        // The half that had been shown is taken back: a file that failed counts with nothing,
        // whatever had been transferred.
        QVERIFY2(m_app->waitUntil([&] { return textOf("progressSizeLine") == QStringLiteral("大小：0 B / 2.0 MB"); }),
                 qPrintable(textOf("progressSizeLine")));
        QCOMPARE(textOf("progressFilesLine"), QStringLiteral("文件：0 / 2"));
        screenshot(QStringLiteral("progress-page-send-failed"));
    }

    // The receiver cancels while a large file is on its way: the page says
    // so and still shows how far the file got (none of it arrived).
    void aSendTheReceiverCancelsShowsHowFarItGot()
    {
        const auto lan = await(c().read(serverProvider).startServer(QStringLiteral("Me"), false, 0));
        // The receiver's cancel comes in through the app's own server, so that has to run although
        // nothing is being received. Its port is used for the request below.
        QVERIFY(lan);
        // The receiver is shared by all tests, so the guard puts reading back on for those that
        // follow.
        m_receiver.readUploads = false;
        const auto reading = qScopeGuard([this] { m_receiver.readUploads = true; });
        // every report of the upload reaches the page (it sends only as far as the buffers take)
        send().setProgressClock([now = qint64(0)]() mutable { return now += 100; });
        const auto clock = qScopeGuard([this] { send().setProgressClock({}); });
        const QString big = m_files->filePath(QStringLiteral("movie.mkv"));
        {
            // resize() gives the file its length of 64 << 20 = 67108864 bytes without a buffer of
            // that size in memory. The inner block closes the file before it is sent.
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 20));
        }
        const QString id = startSending({big});
        QVERIFY(!id.isEmpty());
        // Gives an empty text while there is no such item, so it can be polled before the page has
        // built its lines.
        const auto textOf = [&](const char *name) {
            const QQuickItem *item = m_app->item(name);
            return item ? item->property("text").toString() : QString();
        };
        const QString none = QStringLiteral("大小：0 B / 64.0 MB");
        // The empty text differs from this one too. The wait therefore also asks for the ending "
        // / 64.0 MB", so that it ends on a real figure above zero.
        QVERIFY2(m_app->waitUntil([&] {
            return textOf("progressSizeLine").endsWith(QStringLiteral(" / 64.0 MB")) &&
                textOf("progressSizeLine") != none;
        }),
                 qPrintable(textOf("progressSizeLine")));

        // Plays the receiver's part by posting to the app's cancel route with "remote-1", the id
        // the scripted receiver handed out when it accepted.
        const test::Reply cancelled = await(test::postAsSender(
            c(), test::localRouteUrl(lan->port, ApiRoute::cancel, QStringLiteral("sessionId=remote-1")), {}));
        QCOMPARE(cancelled.status, 200);
        QVERIFY(m_app->waitUntil([&] { return textOf("progressSessionLabel") == QStringLiteral("接收者已取消"); }));
        // the page shows the file's end (and the figures made with it)
        QVERIFY(m_app->waitUntil([&] { return textOf("progressFileStatus_0") == QStringLiteral("错误"); }));
        // Compared with the starting text and not with a fixed amount, since how much was sent
        // depends on the size of the connection's buffers.
        QVERIFY2(textOf("progressSizeLine") != none, qPrintable(textOf("progressSizeLine")));
        QCOMPARE(textOf("progressFilesLine"), QStringLiteral("文件：0 / 1"));
    }

    void progressPageOfTheReceiveSessionLeavesTheSendSessionAlone()
    {
        QVERIFY(await(c().read(serverProvider).startServer(QStringLiteral("Me"), false, 0)).has_value());
        injectReceiveSession(SessionStatus::finished);
        // Leaves the send session's own progress page on the stack at depth 1. The receive
        // session's page goes on top of it.
        const QString sendId = startSending({writeFile("mine.txt", "abc")});
        QVERIFY(!sendId.isEmpty());

        nav().push(QStringLiteral("ProgressPage"),
                   {{"showAppBar", false}, {"closeSessionOnClose", true}, {"sessionId", "recv-1"}});
        settle();
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("正在接收文件")); }));
        QVERIFY(m_app->showsText(QStringLiteral("保存目录: ")));
        QVERIFY(m_app->showsText(m_files->path()));
        QVERIFY(m_app->showsText(QStringLiteral("已完成")));
        QVERIFY(!m_app->showsText(QStringLiteral("mine.txt")));
        screenshot(QStringLiteral("progress-page-received"));

        // A finished session closes with "完成" at once, without a question.
        QVERIFY(clickButton("progressLeave"));
        // Depth 1 and not 0: closing the upper page brings back the send session's page beneath
        // it.
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 1; }));
        // The session is gone from the server's state while the state itself remains, so closing
        // the page did not stop the server.
        QVERIFY(m_app->waitUntil([&] {
            const auto &s = c().read(serverProvider).state();
            return s && !s->session;
        }));
        QVERIFY(!m_app->item("cancelSessionContinue"));
        QVERIFY(send().session(sendId)); // the send session goes on
        QCOMPARE(send().session(sendId)->status, SessionStatus::sending);
        await(c().read(serverProvider).stopServer());
    }

    void backLeavesARunningSessionAloneWithoutCloseOnClose()
    {
        const QString id = startSending({writeFile("bg.txt", "abc")});
        QVERIFY(!id.isEmpty());
        // Takes the page away without using its leave button or back action, so no question comes
        // up and the session runs on.
        nav().popToRoot();
        settle();
        nav().push(QStringLiteral("ProgressPage"),
                   {{"showAppBar", true}, {"closeSessionOnClose", false}, {"sessionId", id}});
        QVERIFY(m_app->waitUntil([&] { return m_app->item("progressAppBarTitle") != nullptr; }));
        // The page has its title either in the app bar or in its body, and showAppBar decides
        // which.
        QVERIFY(!m_app->item("progressTitle"));
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
        QVERIFY(!m_app->item("cancelSessionContinue"));
        QVERIFY(send().session(id));

        // With closeSessionOnClose the back action asks first; dismissing the question stays.
        nav().push(QStringLiteral("ProgressPage"),
                   {{"showAppBar", false}, {"closeSessionOnClose", true}, {"sessionId", id}});
        settle();
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitForItem("cancelSessionContinue"));
        // This second Escape goes to the question and not to the page beneath it, so it counts as
        // "继续": the page and the session both stay.
        m_app->pressKey(Qt::Key_Escape);
        QVERIFY(m_app->waitUntil([&] { return !m_app->item("cancelSessionContinue"); }));
        QCOMPARE(nav().currentName(), QStringLiteral("ProgressPage"));
        QVERIFY(send().session(id));

        // A session that goes away turns the page into the single return button.
        send().closeSession(id);
        QVERIFY(m_app->waitUntil([&] { return m_app->showsText(QStringLiteral("传输完成，点我返回")); }));
        // There is nothing left to cancel, so this button leaves at once, even though the page was
        // opened with closeSessionOnClose.
        QVERIFY(clickButton("progressDoneReturn"));
        QVERIFY(m_app->waitUntil([&] { return nav().depth() == 0; }));
    }
};

// The test class is declared in this source file and not in a header, so the code moc generates
// for it has to be included after it.
QTEST_MAIN(SendScreensTest)
#include "tst_send_screens.moc"
