// Clipboard sync over loopback: the history and permission stores, the
// sync-clipboard, request-clipboard-setting and direct-message routes answered
// by the real LAN server, and the sending side (which here sends to this very
// host, registered as a nearby device at 127.0.0.1).
#include "core/i18n/error_text.h"
#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "database/daos/device_setting_dao.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "cloud/account/cloud_devices_notifier.h"
#include "nearby/api_route.h"
#include "nearby/clipboard/clipboard_history_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/clipboard_sync.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_client_set.h"
#include "nearby/server/server_notifier.h"
#include "support/await_future.h"
#include "support/process_state.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMimeData>
#include <QTcpSocket>
#include <QtTest>

using namespace kvr;
using kvr::test::await;
using kvr::test::kTimeScale;
using kvr::test::waitUntil;

namespace {

// Holds what postFrom read back. A failed bind or connect returns it with status 0, which no row
// here expects, so a broken connection shows up as a wrong status. The body is an empty object
// when the reply carried no JSON object.
struct Reply {
    int status = 0;
    QJsonObject body;
};

// Compact output adds no spaces or line breaks, so the size of these bytes is both the
// Content-Length that is sent and the figure the body limit test calculates with.
QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Builds a complete, valid message. In these tests type 2 is a clipboard content and type 1 a
// text. The base64 flag both encodes the data and sets base64Encoded, so the two agree; the
// malformed cases start from this body and break one field.
QJsonObject clipboardBody(const QString &senderDid, const QString &text, bool base64 = true, int type = 2)
{
    return QJsonObject{{"id", "c1"},
                       {"messageType", type},
                       {"data", base64 ? QString::fromLatin1(text.toUtf8().toBase64()) : text},
                       {"senderAlias", "Sender"},
                       {"senderDeviceId", senderDid},
                       {"receiverAlias", "Host"},
                       {"receiverDeviceId", "did-host"},
                       {"status", 0},
                       {"timestamp", "2025-05-01T10:00:00.000"},
                       {"base64Encoded", base64}};
}

// The fingerprint is derived from the id, so did-other gets FP-did-other, and a test can rebuild
// it without keeping the record. Just did-sender gets an alias that differs from its id. The
// default port 9 is not the port of the server under test, so a record made here cannot be used to
// reach this host; thisHost() passes the real port.
Device peer(const QString &did, const QString &ip, int port = 9)
{
    Device d;
    d.did = did;
    d.ip = ip;
    d.port = port;
    d.version = QStringLiteral("2.0");
    d.fingerprint = QStringLiteral("FP-") + did;
    d.alias = did == QLatin1String("did-sender") ? QStringLiteral("Sender") : did;
    return d;
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and again for each data row,
// while initTestCase() runs once. Each row thus gets a new container and a new server but shares
// one home directory, so whatever is written to disk and not removed is visible to the tests that
// follow.
class TestClipboardSync : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> m_home;
    // Held by pointer so that a test can drop it and build another over the same stored data, as a
    // restart would. Being declared after m_home, it is also destroyed before it.
    std::unique_ptr<Container> m_container;
    // Set by init() from the running server's state. After a test has stopped the server itself,
    // the number no longer leads anywhere.
    int m_port = 0;

    // Needs a container, so it may be used from makeContainer() until m_container.reset().
    // References read through it belong to that container; the accessors below therefore read
    // again on each call instead of keeping one.
    Container &c() { return *m_container; }
    ClipboardHistoryNotifier &history() { return c().read(clipboardHistoryProvider); }
    DeviceSettingNotifier &permissions() { return c().read(deviceSettingProvider); }
    // The system clipboard belongs to the process, not to the container. Where this host sends to
    // itself, sender and receiver share it, so the history is the better proof that something
    // arrived.
    QString clipboard() { return QGuiApplication::clipboard()->text(); }
    // The host-wide switch. It is separate from the per-device permission set by allow(), and
    // sync-clipboard applies a content when both are on.
    void setSwitch(bool on) { c().read(settingsProvider).setAutoSyncClipboard(on); }
    // Goes through the notifier, so the map in memory and the table both change, and waits for the
    // write, so that a storedPermission() call right after it sees the new value.
    void allow(const QString &did, bool allowed) { await(permissions().enableDeviceSyncClipboard(did, allowed)); }
    // This host as its own peer on loopback: a record of its own id is
    // taken only under its own certificate.
    Device thisHost()
    {
        // The record carries the port of the server started in init(), so whatever the sending
        // side posts to this device comes back to this process.
        Device d = peer(QStringLiteral("did-host"), QStringLiteral("127.0.0.1"), m_port);
        d.fingerprint = c().read(securityProvider).state().certificateHash;
        return d;
    }
    // Reads the table directly, past the notifier's map, to show what would survive a restart.
    // There are three results: no row, a row with false and a row with true. Note that
    // !storedPermission(did) tests for a missing row; a stored refusal has to be compared with
    // optional(false).
    std::optional<bool> storedPermission(const QString &did)
    {
        const auto row = await(DeviceSettingDao(DatabaseHolder::get()).getByDid(did));
        return row ? std::optional<bool>(row->enableClipboardSync) : std::nullopt;
    }
    // The texts in the order of the state, which is newest first. Entries marked as Base64 are
    // decoded on the way, and realContent() throws for data that does not decode.
    QStringList historyTexts()
    {
        QStringList texts;
        for (const ClipboardContent &item : history().state())
            texts << item.realContent();
        return texts;
    }
    QString url(ApiRoute route)
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(apiRouteV2Path(route));
    }

    // A POST from the given local address, read to its end.
    Reply postFrom(const QString &from, ApiRoute route, const QByteArray &body)
    {
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(from)))
            return {};
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(2000 * kTimeScale))
            return {};
        // The request is written by hand so that the body can be any bytes, including invalid
        // JSON. Connection: close asks the server to end the connection after its reply, and that
        // is what ends the read loop below.
        socket.write("POST " + apiRouteV2Path(route).toUtf8() +
                     " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        QByteArray raw;
        // Long enough for replies that wait for a dialog to be answered. When it runs out,
        // whatever has arrived is parsed, so an empty reply gives status 0.
        QDeadlineTimer deadline(15000 * kTimeScale);
        // Events are processed here because the answer depends on this thread as well: the
        // single-shot timers that close a dialog fire from this loop. A plain blocking read would
        // hold them up until the deadline.
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            socket.waitForReadyRead(5);
            raw += socket.readAll();
        }
        // The state can leave ConnectedState while the last bytes are still in the socket's
        // buffer, so they are fetched once more after the loop.
        raw += socket.readAll();
        const qsizetype split = raw.indexOf("\r\n\r\n");
        // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 200 OK" the three characters from
        // offset 9 are the status. The body starts four bytes after the start of the blank line;
        // without a blank line an empty body is parsed, which gives an empty object.
        return {raw.mid(9, 3).toInt(), QJsonDocument::fromJson(split < 0 ? QByteArray() : raw.mid(split + 4)).object()};
    }
    Reply post(ApiRoute route, const QJsonObject &body)
    {
        return postFrom(QStringLiteral("127.0.0.1"), route, compact(body));
    }

    // Asks, from the address, for clipboard sync with the device id on, and
    // leaves the request open.
    std::unique_ptr<QTcpSocket> ask(const QString &from, const QString &did)
    {
        // The caller owns the connection, and destroying the socket is how a test hangs up. It
        // must therefore be kept for as long as the request is meant to wait.
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from));
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        // A null result stands for a failed connection; callers check it before they go on.
        if (!socket->waitForConnected(2000 * kTimeScale))
            return nullptr;
        const QByteArray body = compact(QJsonObject{{"alias", did}, {"did", did}, {"clipboardEnabled", true}});
        // There is no Connection: close here, unlike in postFrom, since the connection is meant to
        // stay open while the user is asked.
        socket->write("POST " + apiRouteV2Path(ApiRoute::requestClipboardSetting).toUtf8() +
                      " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // write() only fills the socket's buffer. The flush starts sending at once, without
        // waiting for the caller to get back to the event loop.
        socket->flush();
        return socket;
    }

    // Returns copies in the navigator's order, so first() is the question opened earliest and
    // last() the newest. The list is a snapshot: a wait has to call this again on each round.
    QList<NavigatorEntry> openDialogs(const QString &name)
    {
        QList<NavigatorEntry> found;
        for (const NavigatorEntry &e : c().read(navigatorProvider).state().entries)
            if (e.dialog && e.name == name)
                found << e;
        return found;
    }

    // Builds the container over whatever the home directory already holds, so a second call acts
    // as a restart. The reset comes first so that initialize() starts over instead of meeting an
    // earlier instance. The raw device info is fixed, which makes this host did-host, the id that
    // clipboardBody() and thisHost() use.
    void makeContainer()
    {
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        DeviceInfoResult raw{QStringLiteral("did-host"), DeviceType::desktop, QStringLiteral("Linux"),
                             QStringLiteral("box")};
        m_container = std::make_unique<Container>(std::vector<Container::Override>{
            overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw)});
    }

private slots:
    // One home directory serves the whole run. That is why cleanup() has to empty the tables, and
    // why some tests remove devices they registered.
    void initTestCase()
    {
        PersistenceService::resetForTests();
        m_home = std::make_unique<test::IsolatedHome>();
    }

    void init()
    {
        makeContainer();
        // Port 0 lets the system pick a free port, so test runs do not collide; the port really in
        // use is read from the returned state.
        const auto state = await(c().read(serverProvider).startServer(QStringLiteral("Host"), false, 0));
        QVERIFY(state);
        m_port = state->port;
        // The sender writes from 127.0.0.1; another device lives at 127.0.0.2.
        await(c().read(nearbyDevicesProvider).registerDevice(peer("did-sender", "127.0.0.1")));
        await(c().read(nearbyDevicesProvider).registerDevice(peer("did-other", "127.0.0.2")));
        // A known marker: a test that finds "untouched" afterwards knows that no received content
        // reached the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    }

    // Runs after a failed test too. The tables are emptied because the home directory outlives the
    // container, and the server is stopped while the container that holds its notifier still
    // exists. The table of nearby devices is not emptied here.
    void cleanup()
    {
        await(DatabaseHolder::get().run<void>([](SqlConnection &db) {
            db.execute("DELETE FROM clipboard_content_tb");
            db.execute("DELETE FROM device_setting_tb");
        }));
        await(c().read(serverProvider).stopServer());
        m_container.reset();
        PersistenceService::resetForTests();
    }

    // The history keeps its ids across a restart; deletes and clears last.
    void historyIsStoredNewestFirst()
    {
        // The entries go in with id 0 and get their real ids from the store, as the check for
        // twoId > 0 shows. Each add is awaited, so the order is fixed: added as one, two, three,
        // they read three, two, one, and index 1 is "two".
        for (const QString &text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
            await(history().add(ClipboardContent{0, text, QDateTime::currentDateTime(), QStringLiteral("A"), false}));
        QCOMPARE(historyTexts(), (QStringList{"three", "two", "one"}));
        const qint64 twoId = history().state().at(1).id;
        QVERIFY(twoId > 0);
        await(history().remove(twoId));
        QCOMPARE(historyTexts(), (QStringList{"three", "one"}));

        // A fresh notifier over the same table.
        await(c().read(serverProvider).stopServer());
        // Dropping the container discards the list in memory, so what is read afterwards can come
        // from the table alone. The server was stopped first, and this test needs none from here
        // on.
        m_container.reset();
        makeContainer();
        // A new notifier starts empty; the stored entries appear after initHistory().
        QVERIFY(history().state().isEmpty());
        await(history().initHistory());
        QCOMPARE(historyTexts(), (QStringList{"three", "one"}));
        // An id must not be used again, even after the table has been emptied. If the three
        // entries had ids 1, 2 and 3, the highest is 3, and the entry added after clear() must get
        // 4 or more, not start again at 1.
        const qint64 highest = history().state().first().id;
        await(history().clear());
        QVERIFY(history().state().isEmpty());
        await(history().initHistory());
        QVERIFY(history().state().isEmpty());
        await(history().add(
            ClipboardContent{0, QStringLiteral("后"), QDateTime::currentDateTime(), QStringLiteral("A"), false}));
        QVERIFY(history().state().first().id > highest);
        // A Base64 entry reads as its text.
        const ClipboardContent encoded{0, QStringLiteral("5L2g5aW9Cnc="), {}, {}, true};
        // The text is eight bytes in UTF-8: three for each of the two Chinese characters, one for
        // the line break and one for the w. Eight bytes leave two over after groups of three,
        // hence the single padding sign.
        QCOMPARE(encoded.realContent(), QStringLiteral("你好\nw"));
        // The asterisk is not in the Base64 alphabet. Such data must throw rather than read as an
        // empty or shortened text.
        QVERIFY_THROWS_EXCEPTION(JsonError, (ClipboardContent{0, QStringLiteral("**"), {}, {}, true}.realContent()));
    }

    void permissionsComeFromTheMapThenTheTable()
    {
        // Without an id, or with an id nobody has stored, the answer is no: permission has to be
        // given explicitly.
        QCOMPARE(await(permissions().isDeviceDidClipboardEnabled(std::nullopt)), false);
        QCOMPARE(await(permissions().isDeviceDidClipboardEnabled(QStringLiteral("did-x"))), false);
        // Enabling without an id is accepted but has no effect, so no entry under an empty key
        // appears in the map.
        await(permissions().enableDeviceSyncClipboard(std::nullopt, true));
        QVERIFY(permissions().state().isEmpty());
        // A row the map does not hold answers, and the map stays as it is.
        await(DeviceSettingDao(DatabaseHolder::get()).enableDeviceClipboard(QStringLiteral("did-x"), true));
        // The lookup falls back to the table when the map has no entry, and it does so without
        // filling the map, which the next check confirms.
        QCOMPARE(await(permissions().isDeviceDidClipboardEnabled(QStringLiteral("did-x"))), true);
        QVERIFY(permissions().state().isEmpty());
        allow(QStringLiteral("did-y"), true);
        // The second call replaces the first answer. The map and the table must both end with
        // false, and the row stays there as a stored refusal.
        allow(QStringLiteral("did-y"), false);
        QCOMPARE(permissions().state().value(QStringLiteral("did-y")).allowed, false);
        QCOMPARE(storedPermission(QStringLiteral("did-y")), std::optional<bool>(false));
        // Loading brings in did-x, which until now was known to the table alone.
        await(permissions().initHistory());
        QCOMPARE(permissions().state().value(QStringLiteral("did-x")).allowed, true);
    }

    // What sync-clipboard answers, and whether the content was applied.
    void syncClipboardAnswers_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("claimedDid");
        QTest::addColumn<bool>("allowSender");
        QTest::addColumn<bool>("allowOther");
        QTest::addColumn<bool>("syncSwitch");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("applied");

        // The two messages belong to two statuses: 201 says that the content was received but
        // refused, 203 that the receiving device has clipboard sync switched off. Both are
        // compared word for word, so a change of wording in the route must be made here too.
        const QString refused = QStringLiteral("接收到剪贴板信息，被对方设备拒收");
        const QString off = QStringLiteral("对方设备未开启剪贴板同步功能，被对方设备拒收");
        QTest::newRow("allowed, on") << "127.0.0.1"
                                     << "did-sender" << true << false << true << 2 << 200 << "" << true;
        QTest::newRow("not allowed, on") << "127.0.0.1"
                                         << "did-sender" << false << false << true << 2 << 201 << refused << false;
        // Fixes the order of the checks: with both the permission and the switch missing, the
        // answer is 201. A sender without permission therefore does not learn from the status
        // whether sync is switched on.
        QTest::newRow("not allowed, off") << "127.0.0.1"
                                          << "did-sender" << false << false << false << 2 << 201 << refused << false;
        QTest::newRow("allowed, off") << "127.0.0.1"
                                      << "did-sender" << true << false << false << 2 << 203 << off << false;
        // A text sent to the clipboard route is answered with 200 but applied nowhere, so a 200
        // alone does not mean that the clipboard changed.
        QTest::newRow("text type") << "127.0.0.1"
                                   << "did-sender" << true << false << true << 1 << 200 << "" << false;
        // The sender at 127.0.0.1 claims the id of the allowed device at 127.0.0.2.
        QTest::newRow("spoofed id") << "127.0.0.1"
                                    << "did-other" << false << true << true << 2 << 201 << refused << false;
        // An address no nearby device has.
        QTest::newRow("unknown address") << "127.0.0.3"
                                         << "did-other" << false << true << true << 2 << 201 << refused << false;
        // The counterpart of the two rows above: the same id and the same permissions, now from
        // the address on record. It shows that the refusals come from the mismatch and not from
        // the id or from the use of a second address.
        QTest::newRow("real other") << "127.0.0.2"
                                    << "did-other" << false << true << true << 2 << 200 << "" << true;
    }
    void syncClipboardAnswers()
    {
        QFETCH(QString, from);
        QFETCH(QString, claimedDid);
        QFETCH(bool, allowSender);
        QFETCH(bool, allowOther);
        QFETCH(bool, syncSwitch);
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, applied);

        // Both permissions are written in every row, including the false ones, so a refused row
        // runs against a stored refusal and not against a missing row.
        allow(QStringLiteral("did-sender"), allowSender);
        allow(QStringLiteral("did-other"), allowOther);
        setSwitch(syncSwitch);
        // The line break and the characters outside ASCII would show a wrong decoding step; a
        // plain ASCII text could pass through one unchanged.
        const QString text = QStringLiteral("第一行\nsecond line ✓");
        const Reply reply =
            postFrom(from, ApiRoute::syncClipboard, compact(clipboardBody(claimedDid, text, true, type)));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body.value("message").toString(), message);
        // Clipboard and history are checked together: a content is applied to both or to neither.
        QCOMPARE(clipboard(), applied ? text : QStringLiteral("untouched"));
        QCOMPARE(historyTexts(), applied ? QStringList{text} : QStringList{});
        if (applied) {
            QCOMPARE(history().state().first().sender, QStringLiteral("Sender"));
            // The data travelled as Base64 but is stored decoded. If the flag stayed set,
            // realContent() would decode the plain text a second time.
            QCOMPARE(history().state().first().base64Encoded, false);
        }
    }

    void malformedClipboardContentsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Starts from a valid body and drops one required field. The next body keeps all its
        // fields and has data that is not Base64, and the last does not parse as JSON at all.
        QJsonObject noStatus = clipboardBody("did-sender", "x");
        noStatus.remove("status");
        QJsonObject badBase64 = clipboardBody("did-sender", "x");
        badBase64.insert("data", "not base64 *");
        QTest::newRow("no status") << compact(noStatus);
        QTest::newRow("bad base64") << compact(badBase64);
        QTest::newRow("not json") << QByteArray("{");
    }
    void malformedClipboardContentsChangeNothing()
    {
        QFETCH(QByteArray, body);
        // Permission and switch are both on, so nothing but the malformed body can be the cause of
        // the 500.
        allow(QStringLiteral("did-sender"), true);
        setSwitch(true);
        // Both routes take the same message format, so each body has to fail on both of them,
        // before anything is applied.
        for (ApiRoute route : {ApiRoute::syncClipboard, ApiRoute::directMessage})
            QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), route, body).status, 500);
        QCOMPARE(clipboard(), QStringLiteral("untouched"));
        QVERIFY(history().state().isEmpty());
    }

    // A content sent by hand asks no permission and ignores the switch.
    void directClipboardContentIsAppliedWithoutPermission()
    {
        setSwitch(false);
        QCOMPARE(post(ApiRoute::directMessage, clipboardBody("did-sender", "by hand")).status, 200);
        QCOMPARE(clipboard(), QStringLiteral("by hand"));
        QCOMPARE(historyTexts(), QStringList{"by hand"});
        QCOMPARE(history().state().first().sender, QStringLiteral("Sender"));
        // A clipboard content on the direct-message route goes to the clipboard and its history,
        // not into the list of chat messages.
        QVERIFY(c().read(directMessageProvider).state().isEmpty());
        // A known device's id from another device's address is taken, and
        // recorded as not proven to be that device's, with where it came from.
        QCOMPARE(post(ApiRoute::directMessage, clipboardBody("did-other", "as other")).status, 200);
        QCOMPARE(historyTexts(), (QStringList{"as other", "by hand"}));
        QCOMPARE(history().state().first().sender, QStringLiteral("Sender（未验证 · 来自 127.0.0.1）"));
    }

    // A received content pauses the listener for a second, so it is not sent back.
    void aReceivedContentPausesTheListener()
    {
        auto &notifier = c().read(clipboardNotifier);
        QVERIFY(notifier.listening());
        // "aGk=" is "hi" in Base64, and the first flag says that the data is encoded.
        QVERIFY(setClipboard(c(), QStringLiteral("aGk="), true, false));
        QCOMPARE(clipboard(), QStringLiteral("hi"));
        QVERIFY(!notifier.listening());
        // Listening comes back by itself after the pause. Were it to stay off, later copies made
        // on this host would not be noticed.
        QVERIFY(waitUntil([&] { return notifier.listening(); }));
        // A copy made through the notifier itself does not pause the listener, unlike a received
        // content.
        QVERIFY(notifier.copy(QStringLiteral("local"), true));
        QVERIFY(notifier.listening());
    }

    void permissionRequestAnswers_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("did");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QVariant>("userAnswer"); // invalid: no dialog expected
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("storedFor");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored

        QTest::newRow("user allows") << "127.0.0.1"
                                     << "did-sender" << true << QVariant(true) << true << "did-sender"
                                     << QVariant(true);
        QTest::newRow("user refuses") << "127.0.0.1"
                                      << "did-sender" << true << QVariant(false) << false << "did-sender"
                                      << QVariant(false);
        // Turning sync off needs no consent: no dialog is expected, the refusal is stored and the
        // reply says allowed false.
        QTest::newRow("turned off") << "127.0.0.1"
                                    << "did-sender" << false << QVariant() << false << "did-sender" << QVariant(false);
        // When id and address do not fit, the user is not asked and nothing is stored, whichever
        // way the request goes. The row after this one matters just as much: otherwise any host
        // could switch off sync for another device.
        QTest::newRow("spoofed on") << "127.0.0.1"
                                    << "did-other" << true << QVariant() << false << "did-other" << QVariant();
        QTest::newRow("spoofed off") << "127.0.0.1"
                                     << "did-other" << false << QVariant() << false << "did-other" << QVariant();
        // did-new is not registered and neither is its address, so there is no record the claim
        // could be checked against.
        QTest::newRow("unknown address") << "127.0.0.3"
                                         << "did-new" << true << QVariant() << false << "did-new" << QVariant();
    }
    void permissionRequestAnswers()
    {
        QFETCH(QString, from);
        QFETCH(QString, did);
        QFETCH(bool, enabled);
        QFETCH(QVariant, userAnswer);
        QFETCH(bool, allowed);
        QFETCH(QString, storedFor);
        QFETCH(QVariant, stored);

        const QJsonObject body{{"alias", "Sender"}, {"did", did}, {"clipboardEnabled", enabled}};
        // The timer has to be set before postFrom is called, since that call does not return until
        // the reply is there. It fires from the event processing inside postFrom, waits for the
        // dialog and closes it with the answer of the row.
        if (userAnswer.isValid()) {
            // The reply waits for the dialog; it is answered while the request is open.
            QTimer::singleShot(0, this, [this, userAnswer] {
                QVERIFY(waitUntil([this] { return !openDialogs("PermissionAlertDialog").isEmpty(); }));
                c().read(navigatorProvider).closeDialog(openDialogs("PermissionAlertDialog").first().id, userAnswer);
            });
        }
        const Reply reply = postFrom(from, ApiRoute::requestClipboardSetting, compact(body));
        // A refusal is an ordinary answer: status 200 with allowed false, with no hint whether the
        // user said no or was not asked.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, (QJsonObject{{"allowed", allowed}}));
        QVERIFY(openDialogs("PermissionAlertDialog").isEmpty());
        const auto row = storedPermission(storedFor);
        // Tells a stored false apart from no row at all, which the comparison of values alone
        // could not do.
        QCOMPARE(row.has_value(), stored.isValid());
        if (row)
            QCOMPARE(*row, stored.toBool());
        // The map must agree with the table: an entry in both or in neither.
        QCOMPARE(permissions().state().contains(storedFor), stored.isValid());
    }

    // Permission requests that wait for the user: one per asking device and
    // one per address, a few in all, and each ends with its connection,
    // taking its dialog along and storing nothing. Devices did-0.. write from
    // 127.0.0.10.., as many addresses as the row names.
    void waitingPermissionRequests_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("perDevice");      // requests each device sends at once
        QTest::addColumn<int>("dialogs");        // open while they wait
        QTest::addColumn<QList<int>>("refused"); // the statuses of those answered at once, sorted
        QTest::newRow("one hangs up") << 1 << 1 << 1 << 1 << QList<int>{};
        // The two refusal codes differ in meaning: 409 says that this device already has a
        // question open, 503 that there is no free place for another one.
        QTest::newRow("one device asks twice") << 1 << 1 << 2 << 1 << QList<int>{409};
        QTest::newRow("nine devices") << 9 << 9 << 1 << 8 << QList<int>{503};
        // Of 36 requests, the first round lets eight devices in and refuses the ninth with 503. In
        // the three further rounds the eight waiting devices get 409 each time, which makes 24,
        // and the ninth gets 503 three more times, which makes four.
        QTest::newRow("nine devices, four each") << 9 << 9 << 4 << 8 << (QList<int>(24, 409) + QList<int>(4, 503));
        // The ids differ but the address is the same, so one question is open and the other seven
        // are refused with 503. Making up new ids does not win a host more dialogs.
        QTest::newRow("eight devices at one address") << 8 << 1 << 1 << 1 << QList<int>(7, 503);
    }
    void waitingPermissionRequests()
    {
        QFETCH(int, devices);
        QFETCH(int, addresses);
        QFETCH(int, perDevice);
        QFETCH(int, dialogs);
        QFETCH(QList<int>, refused);
        auto did = [](int i) { return QStringLiteral("did-%1").arg(i); };
        auto address = [addresses](int i) { return QStringLiteral("127.0.0.%1").arg(10 + i % addresses); };
        for (int i = 0; i < devices; ++i) // not stored: later tests count the devices they find
            await(c().read(nearbyDevicesProvider)
                      .registerDevice(peer(did(i), address(i)), NearbyDevicesNotifier::Source::announcement));

        std::vector<std::unique_ptr<QTcpSocket>> askers;
        for (int round = 0; round < perDevice; ++round) {
            for (int i = 0; i < devices; ++i) {
                askers.push_back(ask(address(i), did(i)));
                QVERIFY(askers.back());
                // In order: the first of each device, and the first devices, are the ones let in.
                const int expected = std::min(round == 0 ? i + 1 : devices, dialogs);
                // Waiting after each request fixes who is let in. With nine devices and eight
                // places the count runs 1, 2 and so on up to 8 and stays at 8 for the ninth; in
                // the row with one address it stays at 1 from the start.
                QVERIFY(waitUntil([&] { return int(openDialogs("PermissionAlertDialog").size()) == expected; }));
            }
        }
        // Once the count has reached its limit, the wait above is satisfied before the server has
        // dealt with the latest request. This pause gives a surplus dialog the time to appear and
        // the refusals the time to arrive.
        QTest::qWait(200 * kTimeScale);
        QCOMPARE(int(openDialogs("PermissionAlertDialog").size()), dialogs);
        QList<int> statuses;
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        for (auto &socket : askers) {
            // A refused request has its reply by now, while one that waits for the user has
            // received nothing. Empty sockets are therefore moved to the waiting list, and the
            // others are counted by status.
            socket->waitForReadyRead(50);
            const QByteArray answer = socket->readAll();
            if (answer.isEmpty())
                waiting.push_back(std::move(socket));
            else
                statuses << answer.mid(9, 3).toInt();
        }
        // The statuses are collected in the order of the requests, where the ninth device's 503
        // comes before the first 409. Sorting makes them comparable with the list in the row.
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, refused);
        QCOMPARE(int(waiting.size()), dialogs);

        // They hang up: their dialogs go, nothing is stored, no connection
        // is left half-closed.
        waiting.clear();
        // What is left here are the sockets that were answered and the empty pointers of those
        // moved to the waiting list.
        askers.clear();
        QVERIFY(waitUntil([&] { return openDialogs("PermissionAlertDialog").isEmpty(); }));
        // CLOSE_WAIT is the TCP state of a side whose peer has closed while it has not yet done so
        // itself. The count must fall to zero, or each asker that hangs up would leave a socket
        // behind in the server.
        QVERIFY(waitUntil([&] { return test::serverSocketsIn(quint16(m_port), test::TcpState::closeWait) == 0; }));
        for (int i = 0; i < devices; ++i) {
            // Hanging up is not an answer, so neither the map nor the table may record it, not
            // even as a refusal.
            QVERIFY(!permissions().state().contains(did(i)));
            QVERIFY(!storedPermission(did(i)));
        }
        // The first device asks again and is asked again; this time the user allows.
        QTimer::singleShot(0, this, [this] {
            QVERIFY(waitUntil([this] { return !openDialogs("PermissionAlertDialog").isEmpty(); }));
            c().read(navigatorProvider).closeDialog(openDialogs("PermissionAlertDialog").first().id, true);
        });
        // Shows that hanging up also freed the places of the device and of its address: had they
        // stayed taken, this request would be refused at once and no dialog would open.
        const Reply again =
            postFrom(address(0), ApiRoute::requestClipboardSetting,
                     compact(QJsonObject{{"alias", did(0)}, {"did", did(0)}, {"clipboardEnabled", true}}));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, (QJsonObject{{"allowed", true}}));
        QCOMPARE(storedPermission(did(0)), std::optional<bool>(true));
    }

    // While strangers hold every waiting place, a device this one keeps
    // (allowed to sync, or one of the account's own devices) is still asked;
    // another stranger is refused, and so is a host that moved a kept
    // device's record to its own address without proof. The asker writes
    // from 127.0.0.1.
    void aKeptDeviceIsAskedWhileStrangersWait_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("did"); // the asker's
        QTest::addColumn<int>("status");
        // The permission is already stored, yet the device is still asked. What the permission
        // earns it is a place beyond those the strangers hold.
        QTest::newRow("allowed to sync") << "allowed"
                                         << "did-sender" << 200;
        QTest::newRow("a stranger") << "stranger"
                                    << "did-sender" << 503;
        QTest::newRow("an own device's record moved here unproven") << "moved"
                                                                    << "did-d" << 503;
    }
    void aKeptDeviceIsAskedWhileStrangersWait()
    {
        QFETCH(QString, kind);
        QFETCH(QString, did);
        QFETCH(int, status);
        // The loop further down declares a did of its own that hides this one, so the asker's id
        // is kept under a second name for the final request.
        const QString sender = did;
        if (kind == QLatin1String("allowed"))
            allow(sender, true);
        // Lists the device among the account's own, with the same fingerprint that peer() gives
        // it. What this row lacks is therefore neither the listing nor the fingerprint, but proof
        // of the new address.
        if (kind == QLatin1String("moved"))
            c().read(cloudDeviceProvider).setDeviceOnline(CloudDevice{.did = did, .fingerprint = "FP-" + did});
        if (kind == QLatin1String("moved")) {
            // D serves plain HTTP at 127.0.0.5 and is silent: a claim moves its record unproven.
            await(c().read(nearbyDevicesProvider).registerDevice(peer(did, QStringLiteral("127.0.0.5"))));
            // The claim repeats the right id and fingerprint but is sent from 127.0.0.1.
            const QJsonObject claim{{"alias", "Evil"},
                                    {"version", "2.0"},
                                    {"deviceType", "desktop"},
                                    {"fingerprint", "FP-" + did},
                                    {"port", 9},
                                    {"protocol", "http"},
                                    {"did", did}};
            QCOMPARE(postFrom(QStringLiteral("127.0.0.1"), ApiRoute::register_, compact(claim)).status, 200);
            // A precondition of the row: the record must really have moved to the asker's address,
            // or the 503 below could come from a mere address mismatch.
            QCOMPARE(c().read(nearbyDevicesProvider).getByDid(did)->ip, QStringLiteral("127.0.0.1"));
        }
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        for (int i = 0; i < int(MessageController::kMaxQuestions); ++i) {
            const QString did = QStringLiteral("did-s%1").arg(i), address = QStringLiteral("127.0.0.%1").arg(20 + i);
            await(c().read(nearbyDevicesProvider)
                      .registerDevice(peer(did, address), NearbyDevicesNotifier::Source::announcement));
            strangers.push_back(ask(address, did));
            QVERIFY(strangers.back());
        }
        const auto waiting = qsizetype(MessageController::kMaxQuestions);
        QVERIFY(waitUntil([&] { return openDialogs("PermissionAlertDialog").size() == waiting; }));

        // The user allows the one that comes next, when it is asked.
        if (status == 200) {
            // The dialog to close is the one beyond those already waiting, and being the newest it
            // is last in the list. A missing dialog is not reported here; the request then fails
            // to get its 200, and the status check reports that.
            QTimer::singleShot(0, this, [this, waiting] {
                if (waitUntil([&] { return openDialogs("PermissionAlertDialog").size() > waiting; }))
                    c().read(navigatorProvider).closeDialog(openDialogs("PermissionAlertDialog").last().id, true);
            });
        }
        const Reply reply =
            postFrom(QStringLiteral("127.0.0.1"), ApiRoute::requestClipboardSetting,
                     compact(QJsonObject{{"alias", "Sender"}, {"did", sender}, {"clipboardEnabled", true}}));
        QCOMPARE(reply.status, status);
        if (status == 200)
            QCOMPARE(reply.body, (QJsonObject{{"allowed", true}}));
        // The strangers' questions are still open: the kept device was asked in addition to them
        // and pushed none of them out, and a refused asker added none.
        QCOMPARE(openDialogs("PermissionAlertDialog").size(), waiting);
        // Closing the connections takes the remaining dialogs along, so the container is not torn
        // down with questions open.
        strangers.clear();
        QVERIFY(waitUntil([&] { return openDialogs("PermissionAlertDialog").isEmpty(); }));
        if (kind == QLatin1String("moved")) // later tests count the devices they find
            await(c().read(nearbyDevicesProvider).removeDevice(*c().read(nearbyDevicesProvider).getByDid(did)));
    }

    // A question nobody answers goes after its time: the asker is answered
    // 408, nothing is stored, and the device may ask again.
    void anUnansweredQuestionGoes()
    {
        // The timeout is static and so shared by all tests in the process. The guard puts it back
        // even when a failing check leaves the function early.
        const auto saved = MessageController::questionTimeout;
        MessageController::questionTimeout = std::chrono::milliseconds(500);
        auto restore = qScopeGuard([saved] { MessageController::questionTimeout = saved; });
        const Reply reply =
            postFrom(QStringLiteral("127.0.0.1"), ApiRoute::requestClipboardSetting,
                     compact(QJsonObject{{"alias", "Sender"}, {"did", "did-sender"}, {"clipboardEnabled", true}}));
        // The 408 arrives long before the deadline in postFrom, so it is the question that timed
        // out here and not the test's own reading.
        QCOMPARE(reply.status, 408);
        QCOMPARE(reply.body, (QJsonObject{{"message", "No answer in time"}}));
        QVERIFY(openDialogs("PermissionAlertDialog").isEmpty());
        QVERIFY(!storedPermission(QStringLiteral("did-sender")));
        QVERIFY(!permissions().state().contains(QStringLiteral("did-sender")));
        // A dialog opening again proves that the expired question gave its place back. The socket
        // lives to the end of the function, which keeps this second question from closing because
        // its asker hung up.
        auto again = ask(QStringLiteral("127.0.0.1"), QStringLiteral("did-sender"));
        QVERIFY(waitUntil([&] { return openDialogs("PermissionAlertDialog").size() == 1; }));
    }

    void malformedPermissionRequestsFail()
    {
        // The first body has no clipboardEnabled, the second has a number as its id, and the third
        // has a string where a boolean belongs. None of these may be converted silently: reading
        // "no" as false, for instance, would store a refusal nobody sent.
        for (const QJsonObject &body : {QJsonObject{{"alias", "A"}, {"did", "did-sender"}},
                                        QJsonObject{{"alias", "A"}, {"did", 3}, {"clipboardEnabled", false}},
                                        QJsonObject{{"did", "did-sender"}, {"clipboardEnabled", "no"}}})
            QCOMPARE(post(ApiRoute::requestClipboardSetting, body).status, 500);
        QVERIFY(!storedPermission(QStringLiteral("did-sender")));
    }

    // The sending side, with this host as its own peer at 127.0.0.1.
    void aClipboardChangeGoesToAllowedPeersOnly()
    {
        auto &nearby = c().read(nearbyDevicesProvider);
        await(nearby.removeDevice(peer("did-sender", "127.0.0.1")));
        await(nearby.registerDevice(thisHost()));
        setSwitch(true);
        const QString text = QStringLiteral("换行\n和 ünïcode");
        QGuiApplication::clipboard()->setText(text);

        // Not allowed: nothing is sent.
        await(handleClipboardChangeEvent(c()));
        // The toast says that clipboard sync to so many devices has been started. With no device
        // allowed the number is 0, although two are registered.
        QCOMPARE(c().read(overlayProvider).state().toast, QStringLiteral("发起剪贴板同步到「0」个设备"));
        QVERIFY(history().state().isEmpty()); // the toast counts the devices a copy goes to

        // Allowed: the text arrives as the receiver applies it.
        allow(QStringLiteral("did-host"), true);
        await(handleClipboardChangeEvent(c()));
        QCOMPARE(c().read(overlayProvider).state().toast, QStringLiteral("发起剪贴板同步到「1」个设备"));
        // The history is filled by the receiving route, so an entry proves that the content went
        // through the server. The clipboard held this text before the sending began and could not
        // show it.
        QVERIFY(waitUntil([&] { return !history().state().isEmpty(); }));
        QCOMPARE(historyTexts(), QStringList{text});
        QCOMPARE(clipboard(), text);

        // Forced: every nearby device with an id, whatever it allows. The
        // receiver (this host) does not take the sender's clipboard: the
        // person is told, not only the log.
        allow(QStringLiteral("did-host"), false);
        await(handleClipboardChangeEvent(c(), true));
        // The two are did-host and did-other; did-sender was removed above. Just did-host has a
        // server behind it.
        QCOMPARE(c().read(overlayProvider).state().toast, QStringLiteral("发起剪贴板同步到「2」个设备"));
        // The receiver's refusal replaces the count in the toast once the reply is in, so it has
        // to be waited for. Sender and receiver share one permission table here, which is why
        // taking the permission from did-host makes the receiving side refuse.
        QVERIFY(waitUntil([&] {
            return c().read(overlayProvider).state().toast ==
                QStringLiteral("did-host：接收到剪贴板信息，被对方设备拒收");
        }));

        // Switched off: nothing at all.
        setSwitch(false);
        // The old toast is cleared first; otherwise its text would still be there and could not be
        // told from a new one.
        c().read(overlayProvider).showToast(QString());
        await(handleClipboardChangeEvent(c()));
        QCOMPARE(c().read(overlayProvider).state().toast, QString());
    }

    // The claimed id must be the one of the device the address belongs to,
    // whichever form of an IPv4 address either side writes.
    void claimedIdsAreCheckedAgainstTheAddress_data()
    {
        QTest::addColumn<QString>("recordIp");
        QTest::addColumn<QStringList>("allIps");
        QTest::addColumn<QString>("did");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same address") << "10.1.0.7" << QStringList() << "did-x"
                                      << "10.1.0.7" << true;
        // The prefix ::ffff: marks an IPv4 address written as IPv6, the form in which a socket
        // that serves both protocols reports an IPv4 client.
        QTest::newRow("mapped request, plain record") << "10.1.0.7" << QStringList() << "did-x"
                                                      << "::ffff:10.1.0.7" << true;
        QTest::newRow("plain request, mapped record") << "::ffff:10.1.0.7" << QStringList() << "did-x"
                                                      << "10.1.0.7" << true;
        // A device can be reached at several addresses and may send from any of them, so the whole
        // list counts, not just the main address of the record.
        QTest::newRow("one of its other addresses") << "10.1.0.7" << QStringList{"192.168.3.4", "10.2.0.1"} << "did-x"
                                                    << "::ffff:10.2.0.1" << true;
        QTest::newRow("another device's address") << "10.1.0.7" << QStringList() << "did-x"
                                                  << "10.1.0.8" << false;
        QTest::newRow("mapped form of another address") << "10.1.0.7" << QStringList() << "did-x"
                                                        << "::ffff:10.1.0.70" << false;
        // The address belongs to a known device, but not to the one claimed; a known address alone
        // is not enough.
        QTest::newRow("another device's id") << "10.1.0.7" << QStringList() << "did-y"
                                             << "10.1.0.7" << false;
        // Both forms name the same address, since :: stands for any run of zero groups. Comparing
        // them as text would fail.
        QTest::newRow("IPv6 written differently") << "fd00:0:0::1" << QStringList() << "did-x"
                                                  << "fd00::1" << true;
    }
    void claimedIdsAreCheckedAgainstTheAddress()
    {
        QFETCH(QString, recordIp);
        QFETCH(QStringList, allIps);
        QFETCH(QString, did);
        QFETCH(QString, address);
        QFETCH(bool, matches);
        Device known = peer(QStringLiteral("did-x"), recordIp);
        if (!allIps.isEmpty())
            known.allIps = allIps;
        // The check works on a state handed to it, so this one is built by hand with a single
        // device and the registered ones play no part.
        NearbyDevicesState nearby;
        nearby.devices.append(KeyedDevice{QStringLiteral("did-x"), known});
        QCOMPARE(claimedIdMatchesAddress(nearby, did, address), matches);
    }

    // The sender measures a message as the server does: a body exactly at the
    // server's limit is delivered, one byte more is refused before anything is
    // sent (the server's own refusal would be a 413, not this reason).
    void messageBodiesAreMeasuredAgainstTheServersLimit_data()
    {
        // overLimit is used both as the number of bytes to add and as the flag for the expected
        // outcome.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("overLimit");
        QTest::newRow("clipboard at the limit") << 2 << 0;
        QTest::newRow("clipboard one byte over") << 2 << 1;
        QTest::newRow("text at the limit") << 1 << 0;
        QTest::newRow("text one byte over") << 1 << 1;
    }
    void messageBodiesAreMeasuredAgainstTheServersLimit()
    {
        QFETCH(int, type);
        QFETCH(int, overLimit);
        const Device host = thisHost();
        await(c().read(nearbyDevicesProvider).registerDevice(host));
        DirectMessageEntry entry = buildClipboardMessage(host, c().read(deviceFullInfoProvider).state(), QString());
        entry.messageType = type;
        // Measures the message with empty data, which gives the size of everything around it. The
        // letter x takes one byte and needs no escaping in JSON, so each one adds exactly one
        // byte. If the limit is 1048576 and the rest takes 300 bytes, the data gets 1048276
        // letters, or one more in the rows over the limit.
        const qint64 empty = compact(toJson(entry)).size();
        entry.data = QString(messageBodyLimit - empty + overLimit, QLatin1Char('x'));
        // Checks the calculation itself, so that a change in the message format shows up here and
        // not as a puzzling status further down.
        QCOMPARE(compact(toJson(entry)).size(), messageBodyLimit + overLimit);

        auto &multicast = *c().read(multicastProvider);
        if (!overLimit) {
            QCOMPARE(await(multicast.sendDirectMessage(host, entry)).status, 200);
            // Expected for both types: on the direct-message route a text ends up on the clipboard
            // too, unlike on sync-clipboard, where type 1 is not applied.
            QCOMPARE(clipboard(), entry.data);
            return;
        }
        try {
            await(multicast.sendDirectMessage(host, entry));
            QFAIL("a body over the limit was sent");
        } catch (const HttpError &e) {
            // The error must say "content too large" and name the limit of 1024 KB. Both are the
            // sender's own words, which tells this refusal from a reply of the server.
            QVERIFY2(errorText(e).contains(QStringLiteral("内容过大")), qPrintable(errorText(e)));
            QVERIFY2(errorText(e).contains(QStringLiteral("1024 KB")), qPrintable(errorText(e)));
        }
        QCOMPARE(clipboard(), QStringLiteral("untouched"));
        // A message sent next is applied: the refused one never arrived before it.
        const QString big = entry.data;
        // The same entry with short data must pass, so the size was the only obstacle, and the
        // refused attempt left the sender able to send.
        entry.data = QStringLiteral("within");
        QCOMPARE(await(multicast.sendDirectMessage(host, entry)).status, 200);
        QCOMPARE(clipboard(), QStringLiteral("within"));
        QVERIFY(!historyTexts().contains(big));
    }

    // A copied content too large for any peer is refused once, with the reason
    // shown, and nothing is sent.
    void aTooLargeClipboardIsRefusedBeforeSyncing()
    {
        // this host is its own only peer at 127.0.0.1, as it receives
        auto &nearby = c().read(nearbyDevicesProvider);
        await(nearby.removeDevice(peer("did-sender", "127.0.0.1")));
        await(nearby.registerDevice(thisHost()));
        allow(QStringLiteral("did-host"), true);
        setSwitch(true);
        // 800 KB of text is about 1.04 MB once Base64-encoded.
        QGuiApplication::clipboard()->setText(QString(800 * 1024, QLatin1Char('a')));
        // 819200 letters make 273067 groups of three bytes, the last one padded, and each group
        // becomes four characters: 1092268 bytes, more than the 1048576 of 1024 KB. The plain text
        // alone would fit, so the size has to be judged after encoding.
        await(handleClipboardChangeEvent(c()));
        QVERIFY(c().read(overlayProvider).state().toast.contains(QStringLiteral("剪贴板内容过大")));
        // A copy made next arrives alone: the refused one was never sent before it.
        QGuiApplication::clipboard()->setText(QStringLiteral("small"));
        await(handleClipboardChangeEvent(c()));
        // The history must hold the small text and nothing else. Had the large one been sent as
        // well, it would stand in the list beside it.
        QVERIFY(waitUntil([&] { return !history().state().isEmpty(); }));
        QCOMPARE(historyTexts(), QStringList{QStringLiteral("small")});
    }

    // The permission request as a client: off is stored whatever happens.
    void enableClipboardSyncStoresTheAnswer()
    {
        auto &multicast = *c().read(multicastProvider);
        const Device own = c().read(deviceFullInfoProvider).state();
        // No server of this test listens at that address and port, so the request cannot be
        // delivered.
        const Device gone = peer("did-gone", "127.0.0.9", 1);
        // Turning sync on needs the other side's consent. Without an answer the result is false
        // and no row is written, not even a refusal.
        QCOMPARE(await(multicast.enableClipboardSync(gone, own, true)), false);
        QVERIFY(!storedPermission(QStringLiteral("did-gone")));
        // Turning it off is this host's own decision: the result is false here too, but now the
        // row is written although the peer could not be told.
        QCOMPARE(await(multicast.enableClipboardSync(gone, own, false)), false);
        QCOMPARE(storedPermission(QStringLiteral("did-gone")), std::optional<bool>(false));

        // This host asking itself: the user's answer comes back and is stored.
        await(c().read(nearbyDevicesProvider).registerDevice(thisHost()));
        // Set before the call below, because the answer to the dialog must come while that call is
        // waiting for the reply.
        QTimer::singleShot(0, this, [this] {
            QVERIFY(waitUntil([this] { return !openDialogs("PermissionAlertDialog").isEmpty(); }));
            c().read(navigatorProvider).closeDialog(openDialogs("PermissionAlertDialog").first().id, true);
        });
        QCOMPARE(await(multicast.enableClipboardSync(thisHost(), own, true)), true);
        // Asker and asked are the same host here, so both sides write the row of did-host; the
        // check shows the final value, not which side stored it.
        QCOMPARE(storedPermission(QStringLiteral("did-host")), std::optional<bool>(true));
    }

    // The paste reader: a copied image becomes a PNG file, copied files their paths.
    void thePasteReaderSavesImagesAndListsFiles()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        const auto saved = getClipboardContentCacheFileList();
        QVERIFY(saved);
        QCOMPARE(saved->size(), 1);
        QVERIFY(saved->first().endsWith(QStringLiteral(".png")));
        QVERIFY(QFileInfo(saved->first()).fileName().startsWith(QStringLiteral("kvr_clipboard_")));
        // PNG is lossless, so the colour read back from the file must be exactly the one that was
        // filled in.
        QCOMPARE(QImage(saved->first()).pixelColor(0, 0), QColor(Qt::red));

        // Created without a parent and not deleted here, because setMimeData() hands ownership to
        // the clipboard.
        auto *files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b dir")});
        QGuiApplication::clipboard()->setMimeData(files);
        // The paths come back as local paths, with the space in the second one intact and not as
        // %20.
        QCOMPARE(getClipboardContentCacheFileList(),
                 std::optional<QStringList>(QStringList{"/tmp/a.txt", "/tmp/b dir"}));
        QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
        // Text alone gives no list at all, rather than an empty one, so a caller can tell that
        // there is nothing to paste as a file.
        QVERIFY(!getClipboardContentCacheFileList());
    }
};

// The macro supplies main() with the application object that the clipboard and the event loop
// depend on. The moc output is included below it because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(TestClipboardSync)
#include "tst_clipboard_sync.moc"
