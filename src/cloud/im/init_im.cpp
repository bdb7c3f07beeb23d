/*
 * Starts the chat client and feeds its custom messages to ImMsgHandler. initIM connects the
 * connection log before it starts the SDK, so events during start-up are logged too, and only a
 * result code of 0 leads on to setIMReceiveListener. From then on each newMessage signal runs
 * receive, which parses the JSON and passes it on with the global container.
 */
#include "cloud/im/init_im.h"

#include "cloud/im/im_client.h"
#include "cloud/im/im_msg_handler.h"
#include "core/logging/logger.h"

namespace kvr {

namespace {

const Logger log("Init");

void logConnection(ImConnectionEvent event, int code, const QString &error)
{
    switch (event) {
    case ImConnectionEvent::connecting: return log.info(QStringLiteral("[im] onConnecting"));
    case ImConnectionEvent::connectSuccess: return log.info(QStringLiteral("[im] onConnectSuccess"));
    case ImConnectionEvent::connectFailed:
        return log.info(QStringLiteral("[im] onConnectFailed: code = %1, error = %2").arg(code).arg(error));
    case ImConnectionEvent::kickedOffline: return log.info(QStringLiteral("[im] onKickedOffline"));
    case ImConnectionEvent::userSigExpired: return log.info(QStringLiteral("[im] onUserSigExpired"));
    case ImConnectionEvent::userStatusChanged: return log.info(QStringLiteral("[im] onUserStatusChanged"));
    }
}

void receive(const ImMessage &message)
{
    // Only custom elements carry the pushes handled here; other message kinds are dropped without
    // a log line.
    if (message.elemType != ImMessage::customElemType || !message.hasCustomElem)
        return;
    log.info(QStringLiteral("receive custom msg: ") + QString::fromUtf8(message.customData.value_or("null")));
    if (!message.customData)
        return;
    // A push that cannot be read is logged; the next one is handled as usual.
    const auto fail = [](const QString &error) { log.severe(QStringLiteral("push not handled"), error); };
    // Two ways to fail need two guards: the catch takes what parsing or the call itself throws,
    // while onFailed takes an error that arrives later through the future. The lambda holds its
    // own copy of fail, since it can run after this function has returned.
    try {
        const auto msg = fromJsonText<CloudMsgData>(*message.customData);
        Container &container = Container::global();
        ImMsgHandler::handleMsg(container, msg).onFailed(&container, [fail](const std::exception &e) {
            fail(QString::fromUtf8(e.what()));
        });
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

void setIMReceiveListener()
{
    ImClient &client = ImClient::instance();
    // Remembers the connection across calls, so that a repeated call replaces it. With a second
    // connection beside the first, each message would be handled twice. On the first call the
    // handle is empty and the disconnect does nothing.
    static QMetaObject::Connection connection;
    QObject::disconnect(connection);
    connection = QObject::connect(&client, &ImClient::newMessage, &client, &receive);
    client.addMessageListener();
}

QFuture<void> initIM()
{
    ImClient &client = ImClient::instance();
    // Once per process, however often it starts.
    static QMetaObject::Connection connection;
    QObject::disconnect(connection);
    connection = QObject::connect(&client, &ImClient::connectionEvent, &client, &logConnection);
    log.info(QStringLiteral("start init im"));
    return client.initSdk(QByteArray(KVR_IM_APP_ID).toLongLong())
        .then(&client,
              [](const ImResult &result) {
                  // A refused start ends the chain normally, without a message listener; a thrown
                  // error goes to the handler below, so the returned future succeeds in both
                  // cases.
                  if (result.code != 0) {
                      log.info(QStringLiteral("im init failed"));
                      return;
                  }
                  log.info(QStringLiteral("im init success"));
                  setIMReceiveListener();
                  log.info(QStringLiteral("im receive listener set success"));
              })
        .onFailed(&client, [](const std::exception &e) {
            log.info(QStringLiteral("im init failed: ") + QString::fromUtf8(e.what()));
        });
}

} // namespace kvr
