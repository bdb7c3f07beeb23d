/*
 * Drives the WebDAV client against a real Apache server and checks both what the client reports
 * and what the server saw. Each test builds clients for named server locations, waits for the
 * returned futures with await, then compares results with the files in the location's data
 * directory or with the access log. Errors surface as WebDavError, which small helpers turn into
 * plain values for comparison. The server is shared by the whole run, and so is the scheme the
 * client class has learnt per address and account, so state from one test is visible to the next.
 */
#include "support/apache_dav.h"
#include "support/await_future.h"
#include "support/test_env.h"

#include "drive/webdav/webdav_client.h"
#include "drive/webdav/webdav_error.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kvr;
using kvr::test::ApacheDav;
using kvr::test::await;

namespace {

// An empty result means that no WebDavError was thrown, which DAV_OK takes as success. Exceptions
// of other types pass through.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebDavError &e) {
        return e.message();
    }
    return {};
}

// A call that succeeds gives nullopt, which compares unequal to any ErrorKind, so a check for a
// given kind also fails when nothing was thrown.
std::optional<ErrorKind> kindOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebDavError &e) {
        return e.errorKind();
    }
    return std::nullopt;
}

// Collects full paths rather than the bare name field, sorted so that comparisons do not depend on
// the order in which the server lists a folder.
QStringList namesOf(const QList<DavEntry> &entries)
{
    QStringList names;
    for (const auto &e : entries)
        names.append(e.path);
    names.sort();
    return names;
}

} // namespace

// Runs a drive call that must succeed; on failure shows the server's own log.
#define DAV_OK(call)                                                                                                   \
    do {                                                                                                               \
        const QString davError = errorOf([&] { call; });                                                               \
        QVERIFY2(davError.isEmpty(), qPrintable(davError + '\n' + m_dav.errorLog().right(600)));                       \
    } while (false)

// Qt Test runs the slots in declaration order. The scheme test has to come before the others that
// use the basic and digest locations, because it first checks that nothing has been learnt for
// them.
class TstWebDavAccess : public QObject {
    Q_OBJECT

private slots:
    // Runs before all tests. If the server does not start, the failed check here makes Qt Test
    // skip them instead of letting each fail on its own.
    void initTestCase()
    {
        m_home.emplace();
        QVERIFY2(m_dav.start(), qPrintable(m_dav.error()));
    }

    // The scheme is learnt from the challenge, kept per address and account,
    // and a later client of a Basic drive sends credentials from its first request.
    void learnsSchemeFromChallenge_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("basic");
        QTest::newRow("basic") << "basic" << true;
        QTest::newRow("digest") << "digest" << false;
    }
    void learnsSchemeFromChallenge()
    {
        QFETCH(QString, location);
        QFETCH(bool, basic);
        const QString url = m_dav.url(location);
        // Guards the premise: with a scheme already stored, the first client would prove nothing
        // about learning from the challenge.
        QVERIFY(!WebDavClient::learntScheme(url, ApacheDav::user()));

        const Resp first = await(WebDavClient("k1", url, ApacheDav::user(), ApacheDav::password()).isOnline());
        QCOMPARE(first.code, 0);
        QCOMPARE(first.msg, QStringLiteral("连接成功"));
        QCOMPARE(WebDavClient::isBasicAuth(url, ApacheDav::user()), basic);
        QCOMPARE(WebDavClient::learntScheme(url, ApacheDav::user()), basic ? DavAuthType::basic : DavAuthType::digest);
        // not shared with another account of the same address
        QVERIFY(!WebDavClient::learntScheme(url, QStringLiteral("bob")));

        // Drops the first client's exchange, so the line counts below cover the second client
        // alone.
        m_dav.clearAccessLog();
        // A new object with the same address and account, so anything it already knows must come
        // from outside the instance.
        const Resp second = await(WebDavClient("k1", url, ApacheDav::user(), ApacheDav::password()).isOnline());
        QCOMPARE(second.code, 0);
        const QStringList lines = m_dav.accessLog();
        QVERIFY(!lines.isEmpty());
        if (basic) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("auth=Basic "), qPrintable(lines.first()));
        } else {
            // Digest always starts from a fresh challenge
            QVERIFY2(lines.size() == 2, qPrintable(lines.join('\n')));
            // The unauthenticated request is refused with 401, and the repeat with Digest
            // credentials gets 207, the multi-status answer of a successful PROPFIND.
            QVERIFY(lines.first().contains(" 401 auth=-"));
            QVERIFY(lines.last().contains(" 207 auth=Digest "));
        }
    }

    void onlineCheckFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password basic") << "basic"
                                              << "nope"
                                              << "用户名或密码错误";
        QTest::newRow("wrong password digest") << "digest"
                                               << "nope"
                                               << "用户名或密码错误";
        QTest::newRow("no DAV") << "nodav"
                                << ""
                                << "服务器不允许此操作";
        QTest::newRow("unreachable") << "closed"
                                     << ""
                                     << "对方拒绝了连接";
    }
    void onlineCheckFailures()
    {
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QString address = m_dav.url(url);
        if (url == QLatin1String("closed")) {
            // Port 0 lets the system pick a free port. The probe stops listening when this block
            // ends, leaving an address where connections are refused, so the port must be read
            // before then.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            address = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
        }
        // An empty password column stands for the correct password, so those rows fail for a
        // reason other than the credentials.
        const Resp r =
            await(WebDavClient("k2", address, ApacheDav::user(), password.isEmpty() ? ApacheDav::password() : password)
                      .isOnline());
        QCOMPARE(r.code, -1);
        QCOMPARE(r.msg, expected);
        QVERIFY(!r.msg.contains(ApacheDav::password()));
    }

    // Folder operations with names that need encoding, on both schemes.
    void folderOperations_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("basic") << "basic";
        QTest::newRow("digest") << "digest";
    }
    void folderOperations()
    {
        QFETCH(QString, location);
        WebDavClient client("k3", m_dav.url(location), ApacheDav::user(), ApacheDav::password());
        DavConnection &dav = client.getClient();
        // The name holds the literal characters %25, so decoding once too often would turn them
        // into a bare % and miss the folder. An unencoded # or ? would end the path part of the
        // URL early.
        const QString top = QStringLiteral("/ops 百分%25 #?/");
        const QString deep = top + QStringLiteral("a+b/c&d/");
        DAV_OK(await(dav.mkdirAll(deep)));
        // Looks at the disk instead of asking the client, since an encoding mistake made the same
        // way in writing and reading would otherwise cancel out.
        QVERIFY(QFileInfo(m_dav.dataDir(location) + deep).isDir());
        QCOMPARE(await(dav.readDir(deep)).size(), 0); // the folder itself is not an entry

        const QList<DavEntry> level = await(dav.readDir(top));
        // Only the direct child a+b is listed, not c&d below it. A folder's path ends in a slash
        // while its name does not.
        QCOMPARE(level.size(), 1);
        QCOMPARE(level.first().path, top + QStringLiteral("a+b/"));
        QCOMPARE(level.first().name, QStringLiteral("a+b"));
        QVERIFY(level.first().isDir);

        // a file: upload, then it lists with its size, type and time
        QTemporaryDir local;
        const QString src = local.filePath("x.txt");
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(70000, 'x'));
        f.close();
        // Each progress call overwrites these, so after the upload they hold the final report,
        // which must be 70000 of 70000.
        qint64 lastDone = 0, lastTotal = 0;
        DAV_OK(await(dav.upload(
            src, top + QStringLiteral("f 1.txt"), [&](qint64 d, qint64 t) { lastDone = d, lastTotal = t; },
            std::make_shared<DavCancelToken>())));
        QCOMPARE(lastDone, 70000);
        QCOMPARE(lastTotal, 70000);
        const QList<DavEntry> withFile = await(dav.readDir(top));
        QCOMPARE(namesOf(withFile), (QStringList{top + "a+b/", top + "f 1.txt"}));
        for (const DavEntry &e : withFile) {
            if (e.isDir)
                continue;
            QCOMPARE(e.name, QStringLiteral("f 1.txt"));
            QCOMPARE(e.size, 70000);
            QCOMPARE(e.mimeType, QStringLiteral("text/plain"));
            // A minute of slack covers the time between writing and checking, yet a timestamp read
            // in a time zone an hour off would still fail.
            QVERIFY(e.mTime && qAbs(e.mTime->secsTo(QDateTime::currentDateTime())) < 60);
        }

        // an upload never replaces a file; a move never overwrites
        QVERIFY(kindOf([&] {
                    await(dav.upload(src, top + QStringLiteral("f 1.txt"), {}, std::make_shared<DavCancelToken>()));
                }) == ErrorKind::exists);
        // Neither new/ nor new/deeper/ exists yet, so the upload has to create the parent folders
        // itself.
        DAV_OK(
            await(dav.upload(src, top + QStringLiteral("new/deeper/g.txt"), {}, std::make_shared<DavCancelToken>())));
        QVERIFY(QFileInfo::exists(m_dav.dataDir(location) + top + "new/deeper/g.txt"));
        QVERIFY(kindOf([&] { await(dav.rename(top + "new/deeper/g.txt", top + "f 1.txt")); }) == ErrorKind::exists);
        // A taken folder name is reported as a kind of its own, distinct from the one for a file.
        QVERIFY(kindOf([&] { await(dav.rename(top + "new/deeper/", top + "a+b/")); }) == ErrorKind::folderExists);

        // rename a folder; move a file into it
        DAV_OK(await(dav.rename(top + QStringLiteral("a+b/"), top + QStringLiteral("renamed é/"))));
        // The subfolder must have moved along with its renamed parent.
        QVERIFY(QFileInfo(m_dav.dataDir(location) + top + "renamed é/c&d").isDir());
        DAV_OK(await(dav.rename(top + QStringLiteral("f 1.txt"), top + QStringLiteral("renamed é/f.txt"))));
        QVERIFY(QFileInfo::exists(m_dav.dataDir(location) + top + "renamed é/f.txt"));

        // delete a file, a folder, and something already gone
        DAV_OK(await(dav.remove(top + QStringLiteral("renamed é/f.txt"))));
        // The folder still contains c&d, so this removal has to be recursive.
        DAV_OK(await(dav.remove(top + QStringLiteral("renamed é/"))));
        // Removing something absent counts as success, whereas listing a missing folder below is a
        // 404 error.
        DAV_OK(await(dav.remove(top + QStringLiteral("never-there"))));
        QVERIFY(!QFileInfo::exists(m_dav.dataDir(location) + top + "renamed é"));
        QVERIFY(errorOf([&] { await(dav.readDir(top + QStringLiteral("missing/"))); }).startsWith("404"));
    }

    void serverRefusals()
    {
        QTemporaryDir local;
        const QString src = local.filePath("x.bin");
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        WebDavClient noDav("k4", m_dav.url("nodav"), ApacheDav::user(), ApacheDav::password());
        QCOMPARE(
            errorOf([&] { await(noDav.getClient().upload(src, "/up.bin", {}, std::make_shared<DavCancelToken>())); }),
            QStringLiteral("405 Method Not Allowed"));

        m_dav.putFile("nodelete", "keep.txt", "keep");
        WebDavClient noDelete("k5", m_dav.url("nodelete"), ApacheDav::user(), ApacheDav::password());
        QCOMPARE(errorOf([&] { await(noDelete.getClient().remove("/keep.txt")); }), QStringLiteral("403 Forbidden"));
        // The refusal must also have left the file in place.
        QVERIFY(QFileInfo::exists(m_dav.dataDir("nodelete") + "/keep.txt"));
    }

    // A redirect on the drive's origin keeps the credentials; one to another
    // origin is followed without them.
    void redirects()
    {
        m_dav.putFile("basic", "moved-probe.txt", "p");
        m_dav.clearAccessLog();
        WebDavClient same("k6", m_dav.url("moved"), ApacheDav::user(), ApacheDav::password());
        const QList<DavEntry> entries = await(same.readDir("/"));
        // Finding the file put into the basic location shows that the redirect was followed there.
        // Its path is still relative to the drive's root.
        QVERIFY(namesOf(entries).contains("/moved-probe.txt"));

        m_dav.clearAccessLog();
        WebDavClient away("k7", m_dav.url("away"), ApacheDav::user(), ApacheDav::password());
        // Makes the very first request carry credentials. Otherwise the log could not show that
        // they were dropped on the way to the other origin.
        away.setBasicAuth();
        QCOMPARE(errorOf([&] { await(away.readDir("/")); }), QStringLiteral("401 Unauthorized"));
        // Apache logs a request once it is answered: the redirected one can
        // be written first.
        const QStringList lines = m_dav.accessLog();
        // Exactly two requests: the client does not answer the second origin's 401 by trying again
        // with credentials.
        QCOMPARE(lines.size(), 2);
        // Matches by prefix anywhere in the log, as the order of the two lines is not fixed. Each
        // line starts with the port, which tells the origins apart.
        const auto logged = [&](const QString &start) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
        };
        QVERIFY2(logged(QString::number(m_dav.port()) + " PROPFIND /away/ HTTP/1.1 302 auth=Basic"),
                 qPrintable(lines.join('\n')));
        QVERIFY2(logged(QString::number(m_dav.otherPort()) + " PROPFIND /basic/ HTTP/1.1 401 auth=-"),
                 qPrintable(lines.join('\n')));
    }

    // Downloads stream into the sink; a compressed answer has no total.
    void downloads_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain") << "basic" << false;
        QTest::newRow("gzip") << "gzip" << true;
    }
    void downloads()
    {
        QFETCH(QString, location);
        QFETCH(bool, compressed);
        QByteArray content;
        // Gives 368890 bytes: 14 fixed bytes in each of 20000 lines, plus 88890 digits.
        for (int i = 0; i < 20000; ++i)
            content += QByteArray::number(i) + " line of text\n";
        m_dav.putFile(location, "dl/data.txt", content);
        WebDavClient client("k8", m_dav.url(location), ApacheDav::user(), ApacheDav::password());
        QByteArray got;
        qint64 lastTotal = 0;
        await(client.getClient().download(
            "/dl/data.txt",
            [&](const QByteArray &b) {
                got += b;
                return true;
            },
            [&](qint64, qint64 total) { lastTotal = total; }, std::make_shared<DavCancelToken>()));
        QCOMPARE(got, content);
        // The plain row must report 368890. With gzip the unpacked size is not known beforehand,
        // so the total is -1, though the sink still receives the unpacked text.
        QCOMPARE(lastTotal, compressed ? -1 : content.size());

        QCOMPARE(
            errorOf([&] {
                await(client.getClient().download(
                    "/dl/none.txt", [](const QByteArray &) { return true; }, {}, std::make_shared<DavCancelToken>()));
            }).left(3),
            QStringLiteral("404"));
    }

    void cancelStopsTransfer()
    {
        QTemporaryDir local;
        const QString src = local.filePath("big.bin");
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Large enough that the upload is still running when the callback cancels it just past 4
        // MiB, without writing 512 MiB to disk.
        QVERIFY(f.resize(qint64(512) << 20)); // sparse, 512 MiB
        f.close();
        WebDavClient client("k9", m_dav.url("basic"), ApacheDav::user(), ApacheDav::password());
        auto token = std::make_shared<DavCancelToken>();
        auto future = client.getClient().upload(
            src, "/cancelled.bin",
            [&](qint64 done, qint64) {
                // Cancels from inside the progress callback, which holds token by reference, so
                // the upload has to finish before this function returns.
                if (done > (4 << 20))
                    token->cancel();
            },
            token);
        QVERIFY(kindOf([&] { await(future, 60000); }) == ErrorKind::cancelled);
    }

private:
    // Optional, so that it is created in initTestCase rather than with the test object. Being
    // declared before m_dav, it is destroyed after the server.
    std::optional<kvr::test::IsolatedHome> m_home;
    ApacheDav m_dav;
};

// Supplies a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TstWebDavAccess)
#include "tst_webdav_access.moc"
