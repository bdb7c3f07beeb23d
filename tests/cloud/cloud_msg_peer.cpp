// The cloud side of the file-helper tests on test hosts. Run inside a
// network namespace, either as the cloud (the fake cloud and its object
// store, the user 13800000001 / pw-1 with a storage configuration chosen, and
// the user 13800000002 / pw-2 with one message "第二个账号的话" for all devices) or
// as one instance signed in to it, driven by commands on stdin (one a line)
// and reporting on stdout.
//
//   cloud_msg_peer --serve --address IP --home DIR   reports CLOUD <cloud port> <store port>
//   cloud_msg_peer --home DIR --inbox DIR --cloud URL [--limit BYTES]
//
// The instance downloads received files by itself up to --limit bytes
// (default 200 MiB) while the account's automatic-download switch is on.
//
// Cloud commands: expire (every address handed out is refused from now on),
// stall-put (the next upload is read but never answered), stalled (reports
// STALLED <n>), presign <METHOD> <path> (reports URL <address>), unchoose
// (the first user's storage configuration is no longer in use), hold-history
// (history requests of the all-devices conversation wait for their answers),
// release-history (answers them as the cloud stands then), quit.
// Instance commands:
//   signin <mobile> <password>        reports SIGNIN <code>
//   autodownload <on|off>             reports AUTODOWNLOAD <true|false>
//   text <did> <text>                 sends a text; reports TEXTSENT
//   files <did> <path>...             sends files; reports FILESSENT <msgId>
//   sync <did>                        refreshes the conversation; reports SYNC <message>
//   push <did>                        the chat service's push naming that conversation
//   rows <did>                        reports ROW <msgId> <type> <status> <data> per held row, then ROWS
//   stored <did>                      reports STORED <text>,... : the texts of the conversation
//                                     the database holds for the account, oldest first
//   file <fileId>                     reports FILE <fileId> <state> <path> <text> as stored
//   fileids <msgId>                   reports FILEIDS <fileId>,... (order of the message)
//   download <fileId>                 starts a manual download
//   resend <msgId>                    sends a file message again
//   exit                              ends the process as the application does
// Each command is answered "ok" at once. READY <did> when started.

#include "support/fake_cloud.h"
#include "support/fake_im.h"
#include "support/fake_object_store.h"
#include "support/peer_program.h"

#include "app/startup/subsystem_links.h"
#include "cloud/account/user_config_provider.h"
#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/im_utils.h"
#include "cloud/im/init_im.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/util/exit_now.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/database_holder.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace kvr;
using kvr::test::say;

namespace {

int serveCloud(QCoreApplication &app, const QString &home, const QHostAddress &address)
{
    test::FakeCloud cloud(buildCloudApiConfig(), nullptr, address);
    test::FakeObjectStore store(home + QStringLiteral("/store"), nullptr, address);
    const qint64 user = cloud.addUser(QStringLiteral("13800000001"), QStringLiteral("pw-1"),
                                      Account{QStringLiteral("青禾"), QString(), QStringLiteral("13800000001"), 0});
    cloud.content().selectStorageConfig(user,
                                        cloud.content().addStorageConfig(user,
                                                                         {{"type", "minio"},
                                                                          {"accessKey", "AK"},
                                                                          {"secretKey", "SK"},
                                                                          {"bucketName", "b"},
                                                                          {"serverUrl", "https://s3.test.invalid"},
                                                                          {"region", QJsonValue()},
                                                                          {"pathStyle", true}}));
    cloud.content().presign = [&store](const QByteArray &method, const QString &path) {
        return store.presign(method, path);
    };
    const qint64 second = cloud.addUser(QStringLiteral("13800000002"), QStringLiteral("pw-2"),
                                        Account{QStringLiteral("禾二"), QString(), QStringLiteral("13800000002"), 0});
    cloud.content().addMessage(second, QStringLiteral("second-account-all-1"), QStringLiteral("all"),
                               QStringLiteral("第二个账号的话"), QDateTime::currentMSecsSinceEpoch());
    const QString history = QStringLiteral("/app-api/kvr/msg-history/page");
    say(QStringLiteral("CLOUD %1 %2").arg(cloud.port()).arg(store.port()));
    test::readCommandLines(app, [&](const QString &line) {
        if (line == QLatin1String("quit"))
            return false;
        if (line == QLatin1String("expire"))
            store.expireAll();
        else if (line == QLatin1String("stall-put"))
            store.failNext(test::FakeObjectStore::Fault::stall, "PUT");
        else if (line == QLatin1String("stalled"))
            say(QStringLiteral("STALLED %1").arg(store.stalled()));
        else if (line == QLatin1String("unchoose"))
            cloud.content().selectStorageConfig(user, -1);
        else if (line == QLatin1String("hold-history"))
            cloud.holdAnswers(history, {QStringLiteral("chatSearchKey"), QStringLiteral("all")});
        else if (line == QLatin1String("release-history"))
            cloud.releaseAnswers();
        else if (line.startsWith(QLatin1String("presign ")))
            say(QStringLiteral("URL ") + store.presign(line.section(' ', 1, 1).toLatin1(), line.section(' ', 2, 2)));
        say(QStringLiteral("ok"));
        return true;
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("dir")},
                       {QStringLiteral("inbox"), QStringLiteral("receive folder"), QStringLiteral("dir")},
                       {QStringLiteral("cloud"), QStringLiteral("cloud address"), QStringLiteral("url")},
                       {QStringLiteral("limit"), QStringLiteral("automatic download limit"), QStringLiteral("bytes")},
                       {QStringLiteral("serve"), QStringLiteral("run the fake cloud and its store")},
                       {QStringLiteral("address"), QStringLiteral("address to serve on"), QStringLiteral("ip")}});
    parser.process(app);
    const QString home = parser.value(QStringLiteral("home"));
    test::usePeerHome(home);
    if (parser.isSet(QStringLiteral("serve")))
        return serveCloud(app, home, QHostAddress(parser.value(QStringLiteral("address"))));

    auto service = PersistenceService::initialize();
    service->setDestination(parser.value(QStringLiteral("inbox")));
    CloudApiConfig cloudConfig = buildCloudApiConfig();
    cloudConfig.baseUrl = QUrl(parser.value(QStringLiteral("cloud")));
    const QString did = getDeviceId();
    DeviceInfoResult raw{did, DeviceType::desktop, QStringLiteral("Linux"), QStringLiteral("peer")};
    Container container({overrideWith(persistenceProvider, service), overrideWith(deviceRawInfoProvider, raw),
                         overrideWith(cloudApiConfigProvider, cloudConfig)});
    linkSubsystems(container);
    const qint64 limit =
        parser.isSet(QStringLiteral("limit")) ? parser.value(QStringLiteral("limit")).toLongLong() : qint64(209715200);
    auto &files = container.read(imFileMsgProvider);
    files.setAutoDownloadLimit(
        [&container, limit] { return container.read(userConfigProvider).state().enableAutoDownload ? limit : 0; });
    auto &store = container.read(imMsgProvider);
    auto &im = container.read(imProvider);
    auto chat = test::FakeIm::install();
    initIM();
    const auto key = [&did](const QString &other) { return ImUtils::generateConversationKey(did, other); };

    auto run = [&](const QString &line) {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QStringList args = line.section(QLatin1Char(' '), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (command == QLatin1String("signin")) {
            KvrApi::login(args.value(0), args.value(1)).then(&app, [&container](const Resp &resp) {
                container.read(userConfigProvider).fetchUserConfig().then(&container, [resp] {
                    say(QStringLiteral("SIGNIN %1 %2").arg(resp.code).arg(resp.msg));
                });
            });
        } else if (command == QLatin1String("autodownload")) {
            container.read(userConfigProvider)
                .setAutoDownload(args.value(0) == QLatin1String("on"))
                .then(&app, [&container](bool) {
                    say(QStringLiteral("AUTODOWNLOAD ") +
                        (container.read(userConfigProvider).state().enableAutoDownload ? "true" : "false"));
                });
        } else if (command == QLatin1String("text")) {
            im.sendTxtMessage(args.value(0), did, args.mid(1).join(QLatin1Char(' '))).then(&app, [] {
                say(QStringLiteral("TEXTSENT"));
            });
        } else if (command == QLatin1String("files")) {
            im.sendFileMessage(args.value(0), did, args.mid(1)).then(&app, [](const QString &msgId) {
                say(QStringLiteral("FILESSENT ") + msgId);
            });
        } else if (command == QLatin1String("sync")) {
            store.refreshCloudMsgList(key(args.value(0))).then(&app, [](const Resp &resp) {
                say(QStringLiteral("SYNC ") + resp.msg);
            });
        } else if (command == QLatin1String("push")) {
            const CloudMsgData pushed{
                QStringLiteral("pushed"), 0, 0, QString(), QDateTime::currentDateTime(), args.value(0), did,
                key(args.value(0))};
            chat->pushCustom(QJsonDocument(toJson(pushed)).toJson(QJsonDocument::Compact));
        } else if (command == QLatin1String("rows")) {
            for (const auto &row : store.getMsgList(key(args.value(0))))
                say(QStringLiteral("ROW %1 %2 %3 %4")
                        .arg(*row.msgId)
                        .arg(row.msgType.value_or(-1))
                        .arg(row.status.value_or(-9))
                        .arg(row.msgType == 0 ? *row.msgData : QStringLiteral("files")));
            say(QStringLiteral("ROWS"));
        } else if (command == QLatin1String("stored")) {
            const QString conversation = key(args.value(0));
            const qint64 userId = container.read(userProvider).getUserId();
            LocalMsgDao(DatabaseHolder::get())
                .getAll()
                .then(&app, [conversation, userId](QList<LocalMsgDataTbData> rows) {
                    std::stable_sort(rows.begin(), rows.end(),
                                     [](const auto &a, const auto &b) { return a.timestamp < b.timestamp; });
                    QStringList texts;
                    for (const auto &row : rows)
                        if (row.chatSearchKey == conversation && row.userId == userId && row.msgType == 0)
                            texts << row.msgData;
                    say(QStringLiteral("STORED ") + texts.join(QLatin1Char(',')));
                });
        } else if (command == QLatin1String("file")) {
            // As stored: what a restart would find.
            const QString fileId = args.value(0);
            LocalFileMsgDao(DatabaseHolder::get())
                .getByFileId(fileId)
                .then(&app, [fileId](const std::optional<LocalFileMsgTbData> &row) {
                    say(row ? QStringLiteral("FILE %1 %2 %3 %4")
                                  .arg(fileId)
                                  .arg(row->fileHandleState.value_or(-1))
                                  .arg(row->fileLocalPath, row->fileHandleMsg)
                            : QStringLiteral("FILE %1 none").arg(fileId));
                });
        } else if (command == QLatin1String("fileids")) {
            LocalMsgDao dao(DatabaseHolder::get());
            dao.getByMsgId(args.value(0)).then(&app, [](const std::optional<LocalMsgDataTbData> &row) {
                QStringList ids;
                if (row && row->msgType == 1)
                    for (const MsgFileData &f : fromJsonText<FileMsgReqBody>(row->msgData.toUtf8()).files)
                        ids << f.fileId;
                say(QStringLiteral("FILEIDS ") + ids.join(QLatin1Char(',')));
            });
        } else if (command == QLatin1String("download")) {
            files.downloadFile(args.value(0));
        } else if (command == QLatin1String("resend")) {
            im.resendFileMessage(args.value(0)).then(&app, [](bool ok) {
                say(QStringLiteral("RESENT ") + (ok ? "true" : "false"));
            });
        } else if (command == QLatin1String("exit")) {
            say(QStringLiteral("ok"));
            exitNow(0);
        }
        say(QStringLiteral("ok"));
    };
    test::readCommandLines(app, [&](const QString &line) {
        run(line);
        return true;
    });
    say(QStringLiteral("READY ") + did);
    return app.exec();
}
