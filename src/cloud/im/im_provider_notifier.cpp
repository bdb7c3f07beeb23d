/*
 * Registers this device with the account, logs it in to the IM client, and sends or resends text
 * and file messages. The notifier's state holds the device together with the token its
 * registration returned, and the access token of the session that registered decides whether a
 * changed certificate is registered again. Both kinds of message are written to the local store
 * with status 0 before the cloud is asked, then take 1 or -1 from its answer. File messages go
 * further: the cloud's answer carries the upload addresses, and uploads are queued from it. The
 * steps are chained futures, so an exception skips the remaining steps and lands in the handler at
 * the end of the chain.
 */
#include "cloud/im/im_provider_notifier.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_client.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/identity/own_device.h"
#include "cloud/api/kvr_api_detail.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_utils.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "model/nearby/cloud_file_code.h"
#include "database/database_holder.h"
#include "database/daos/local_msg_dao.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUuid>

namespace kvr {

static const kvr::Logger log("im-provider");

// Joins the account and the device into one IM user id, so two devices of one account log in under
// different ids. Account 42 with did " abc " gives "42-abc"; without a did the id ends at the
// dash.
QString IMProviderNotifier::buildChatUserId(qint64 userId, const QString &did)
{
    return QString::number(userId) + QLatin1Char('-') + did.trimmed();
}

std::optional<ImStateData> IMProviderNotifier::build()
{
    // The flag keeps a repeated build from connecting a second time, which would run
    // registerAgainIfChanged twice for one change of the device.
    if (!m_watchingCertificate) {
        m_watchingCertificate = true;
        connect(&container().read(ownDeviceProvider), &NotifierBase::stateChanged, this,
                &IMProviderNotifier::registerAgainIfChanged);
    }
    return std::nullopt;
}

// Registers the device, then logs in to the IM client with the token from that registration. A
// refused registration fails the future, a missing account token answers false, and true means the
// IM login was answered, whatever its code.
QFuture<bool> IMProviderNotifier::loginToIM()
{
    // While this is empty registerAgainIfChanged returns at once, so a device change during the
    // request starts no second registration. The check after success picks that change up.
    m_registeredWith.reset();
    const Device device = container().read(ownDeviceProvider).state();
    // Until the cloud answers, the state holds the device with an empty token.
    setState(ImStateData{device, QString()});
    return KvrApi::registerDevice(device)
        .then(this,
              [this, device](const Resp &resp) -> QFuture<bool> {
                  if (!resp.isSuccess()) {
                      log.info(QStringLiteral("设备注册失败了！"));
                      // Thrown inside the continuation, the refusal becomes the exception of the
                      // returned future, so callers meet it as a failure and not as false.
                      throw CloudApiError::refusal(resp.msg);
                  }
                  const auto registered = resp.dataAs<ImStateData>();
                  setState(registered);
                  // Read after the registration has answered, so it reflects the session as it is
                  // now and not as it was when the request began.
                  const auto token = container().read(userProvider).getToken();
                  if (token) {
                      m_registeredWith = token->accessToken;
                      // Takes the fingerprint of the device as it was sent, not the current one;
                      // the comparison that follows could not notice a change made in between
                      // otherwise.
                      m_registeredFingerprint = device.fingerprint;
                      // The certificate changed while it registered.
                      registerAgainIfChanged();
                  }
                  if (!token) {
                      container().read(overlayProvider).showToast(QStringLiteral("当前未登录，不能发送消息"));
                      return QtFuture::makeReadyFuture(false);
                  }
                  const QString userId = buildChatUserId(token->userId, device.did.value_or(QString()));
                  m_chatUserId = userId;
                  return ImClient::instance().login(userId, registered.token).then(this, [](const ImResult &r) {
                      if (r.code == 0)
                          log.info(QStringLiteral("[im] login im success"));
                      else
                          log.info(
                              QStringLiteral("[im] login im failed: code = %1, desc = %2").arg(r.code).arg(r.desc));
                      return true;
                  });
              })
        .unwrap();
}

// Runs on each change of the device's state and after a successful registration. It goes on only
// when a session has registered, no repeat is under way and the fingerprint differs from the
// registered one; otherwise it returns without emitting certificateRegistrationEnded.
void IMProviderNotifier::registerAgainIfChanged()
{
    const Device device = container().read(ownDeviceProvider).state();
    if (!m_registeredWith || m_registeringAgain || device.fingerprint == m_registeredFingerprint)
        return;
    log.info(QStringLiteral("This device's certificate changed: it registers again with the account"));
    m_registeringAgain = true;
    // Copied so that the answer can be matched to the session that asked. After a sign-out or
    // another login the stored token differs, and the answer is not applied.
    const QString token = *m_registeredWith;
    KvrApi::registerDevice(device)
        .then(this,
              [this, device, token](const Resp &resp) {
                  // Cleared before anything else, because the call further down would return early
                  // while it is set.
                  m_registeringAgain = false;
                  if (!resp.isSuccess()) {
                      log.warning(
                          QStringLiteral("Registering this device's new certificate with the account failed: ") +
                          resp.msg);
                      // The registered fingerprint stays the old one here, so the next change of
                      // the device's state tries again.
                      emit certificateRegistrationEnded();
                      return;
                  }
                  // Still the session that registered.
                  if (m_registeredWith == token) {
                      setState(resp.dataAs<ImStateData>());
                      m_registeredFingerprint = device.fingerprint;
                      // Catches a certificate that changed again during this request. It may start
                      // another registration, so the signal below tells that this request ended,
                      // not that none is running.
                      registerAgainIfChanged();
                  }
                  emit certificateRegistrationEnded();
              })
        .onFailed(this, [this](const std::exception &e) {
            m_registeringAgain = false;
            log.warning(QStringLiteral("Registering this device's new certificate with the account failed"),
                        QString::fromUtf8(e.what()));
            emit certificateRegistrationEnded();
        });
}

// Forgets the session before logging out, so a repeated registration still under way finds no
// matching token and cannot put its state back.
QFuture<void> IMProviderNotifier::loginExitIM()
{
    m_registeredWith.reset();
    setState(std::nullopt);
    return ImClient::instance().logout().then(this, [](const ImResult &r) {
        if (r.code == 0)
            log.info(QStringLiteral("[im] login out success"));
        else
            log.info(QStringLiteral("[im] login out fail: code = %1, desc = %2").arg(r.code).arg(r.desc));
    });
}

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The message as the cloud gets it: the content as Base64 of its UTF-8 bytes.
CloudMsgData wireMessage(CloudMsgData message)
{
    // Works on the by-value copy, so the caller's message keeps the plain text that is stored
    // locally. The text "hi" goes out as "aGk=".
    message.msgData = QString::fromLatin1(message.msgData.toUtf8().toBase64());
    return message;
}

} // namespace

QFuture<void> IMProviderNotifier::sendTxtMessage(const QString &receiverDid, const QString &senderDid,
                                                 const QString &text)
{
    // The limit counts UTF-8 bytes before Base64, not characters: 3413 Chinese characters of 3
    // bytes make 10239 and pass, 3414 make 10242 and are refused. A refused text is not stored.
    if (text.toUtf8().size() > 10240) {
        container().read(overlayProvider).showToast(QStringLiteral("您的消息太长了，最大支持10kb的文本"));
        return QtFuture::makeReadyFuture();
    }
    // The two zeros are msgType and sourceType, the values resendTxtMessage asks of a row before
    // it sends it again.
    const CloudMsgData local{newId(),
                             0,
                             0,
                             text,
                             QDateTime::currentDateTime(),
                             senderDid,
                             receiverDid,
                             ImUtils::generateConversationKey(senderDid, receiverDid)};
    return sendText(local, false);
}

// Rebuilds the message from its stored row under the same id. False means there is no such row or
// it is not a text with source type 0; true means the attempt has ended, while its outcome is in
// the row's status.
QFuture<bool> IMProviderNotifier::resendTxtMessage(const QString &msgId)
{
    LocalMsgDao messages(DatabaseHolder::get());
    return messages.getByMsgId(msgId)
        .then(this,
              [this](const std::optional<LocalMsgDataTbData> &row) -> QFuture<bool> {
                  if (!row || row->msgType != 0 || row->sourceType != 0)
                      return QtFuture::makeReadyFuture(false);
                  CloudMsgData message{row->msgId,     row->msgType,        row->sourceType,       row->msgData,
                                       row->timestamp, row->senderDeviceId, row->receiverDeviceId, row->chatSearchKey};
                  return sendText(message, true).then([] { return true; });
              })
        .unwrap();
}

// Stores the message with status 0, sends it, then stores 1 or -1 with the reason. Saving comes
// first so that the message is in the conversation while the request runs.
QFuture<void> IMProviderNotifier::sendText(const CloudMsgData &message, bool again)
{
    auto &store = container().read(imMsgProvider);
    const qint64 userId = container().read(userProvider).getUserId();
    // Sent again, a message keeps its id; it goes at the time it goes, and
    // takes that time here as well, where every device shows it.
    CloudMsgData local = message;
    QFuture<void> timed = QtFuture::makeReadyFuture();
    if (again) {
        local.timestamp = QDateTime::currentDateTime();
        // Has to finish before saveMsg, which changes only the status of a message the database
        // already has and would leave the old time in the row.
        timed = store.retimeMsg(userId, local);
    }
    Container *c = &container();
    return timed.then(this, [&store, userId, local] { return store.saveMsg(userId, local, true, 0); })
        .unwrap()
        .then(this, [local] { return KvrApi::sendMsgToFileHelper(wireMessage(local)); })
        .unwrap()
        .then(this,
              [&store, c, local, userId](const Resp &resp) {
                  if (resp.isSuccess())
                      log.info(QStringLiteral("消息发送成功"));
                  // A refusal of the cloud was told already; a failure on the way is told here.
                  else if (resp.code == -1)
                      c->read(overlayProvider).showToast(QStringLiteral("发送失败：") + resp.msg);
                  // Either way the failed bubble says why, also after a restart.
                  return store.saveMsg(userId, local, true, resp.isSuccess() ? 1 : -1,
                                       resp.isSuccess() ? QString() : resp.msg);
              })
        .unwrap()
        .onFailed(this, [](const std::exception &e) {
            // Handling the exception here lets the returned future finish normally, so
            // continuations of the callers still run.
            log.warning(QStringLiteral("发送消息出现异常："), kvr_api::errorDetail(e));
        });
}

// Builds one message for all the paths and answers its id once sendFiles has ended, also when the
// sending failed.
QFuture<QString> IMProviderNotifier::sendFileMessage(const QString &receiverDid, const QString &senderDid,
                                                     const QStringList &paths)
{
    const QString msgId = newId();
    FileMsgReqBody body;
    QMimeDatabase mime;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        MsgFileData file;
        // This id ties the parts together: the file's row, its entry in the message content and
        // the upload address in the cloud's answer are all found by it.
        file.fileId = newId();
        file.msgId = msgId;
        file.fileName = info.fileName();
        file.fileType = cloudCodeFromFileType(fileTypeFromMimeType(mime.mimeTypeForFile(info).name()));
        file.fileSize = info.size();
        file.noWait = true;
        file.maxDownloadTimes = 10;
        file.isUpload = true;
        file.fileLocalPath = info.absoluteFilePath();
        body.files.append(file);
    }
    // The content is the JSON of the file list. resendFileMessage reads the same list back from
    // the stored row, so a repeat keeps the file ids.
    const CloudMsgData message{msgId,
                               1,
                               0,
                               QString::fromUtf8(toJsonText(body)),
                               QDateTime::currentDateTime(),
                               senderDid,
                               receiverDid,
                               ImUtils::generateConversationKey(senderDid, receiverDid)};
    return sendFiles(message, body.files, false).then([msgId] { return msgId; });
}

QFuture<bool> IMProviderNotifier::resendFileMessage(const QString &msgId)
{
    LocalMsgDao messages(DatabaseHolder::get());
    return messages.getByMsgId(msgId)
        .then(this,
              [this](const std::optional<LocalMsgDataTbData> &row) -> QFuture<bool> {
                  if (!row || row->msgType != 1)
                      return QtFuture::makeReadyFuture(false);
                  const CloudMsgData message{
                      row->msgId,     row->msgType,        row->sourceType,       row->msgData,
                      row->timestamp, row->senderDeviceId, row->receiverDeviceId, row->chatSearchKey};
                  const auto body = fromJsonText<FileMsgReqBody>(row->msgData.toUtf8());
                  auto &files = container().read(imFileMsgProvider);
                  // The files' rows are loaded first because getFileMsg below answers at once from
                  // what is there.
                  return files.loadLocalFiles({row->msgId})
                      .then(this,
                            [this, message, body, &files] {
                                // Only what is not uploaded yet goes again.
                                QList<MsgFileData> pending;
                                for (const MsgFileData &f : body.files) {
                                    const auto r = files.getFileMsg(f.fileId);
                                    // The state is an optional within an optional, and value_or
                                    // folds an unset column and a null into one empty value, which
                                    // differs from 2. Of three files with state 2, state 3 and no
                                    // row, the last two are pending.
                                    if (!r || r->fileHandleState.value_or(std::nullopt) != 2)
                                        pending.append(f);
                                }
                                // The message keeps its full file list; only the uploads are
                                // narrowed. With nothing pending the message itself is still sent
                                // again.
                                return sendFiles(message, pending, true).then([] { return true; });
                            })
                      .unwrap();
              })
        .unwrap();
}

// Records the pending files, then the message, asks the cloud, and queues uploads with the
// addresses it returns. `stored` is the message as built or read, `pending` the files to upload
// now.
QFuture<void> IMProviderNotifier::sendFiles(const CloudMsgData &stored, const QList<MsgFileData> &pending, bool again)
{
    auto &store = container().read(imMsgProvider);
    auto &files = container().read(imFileMsgProvider);
    const qint64 userId = container().read(userProvider).getUserId();
    // Starting from a finished future, each pass hangs its step on the one before, so files are
    // recorded one at a time in list order and a failure skips the rest.
    QFuture<void> recorded = QtFuture::makeReadyFuture();
    for (const MsgFileData &file : pending)
        recorded = recorded.then(this, [&files, file] { return files.addPreUploadFileMsg(file); }).unwrap();
    // Sent again, it goes at the time it goes, here as on every device.
    CloudMsgData message = stored;
    if (again) {
        message.timestamp = QDateTime::currentDateTime();
        recorded = recorded.then(this, [&store, userId, message] { return store.retimeMsg(userId, message); }).unwrap();
    }
    return recorded.then(this, [&store, message, userId] { return store.saveMsg(userId, message, true, 0); })
        .unwrap()
        .then(this, [message] { return KvrApi::sendMsgToFileHelper(wireMessage(message)); })
        .unwrap()
        .then(this,
              [&store, &files, message, pending, userId](const Resp &resp) -> QFuture<void> {
                  if (!resp.isSuccess()) {
                      // The reason goes to the message's files through failUploads, with a general
                      // text when the cloud gave none.
                      const QString text = resp.msg.isEmpty() ? QStringLiteral("发送失败") : resp.msg;
                      return store.saveMsg(userId, message, true, -1)
                          .then([&files, message, text] { return files.failUploads(message.msgId, text); })
                          .unwrap();
                  }
                  // The answer maps file ids to upload addresses. A missing map or entry reads as
                  // an empty string, which the loop below handles for each file.
                  const QJsonObject urls =
                      resp.dataJson().toObject().value(QStringLiteral("filePresignedUrlMap")).toObject();
                  QFuture<void> queued = QtFuture::makeReadyFuture();
                  for (const MsgFileData &file : pending) {
                      const QString url = urls.value(file.fileId).toString();
                      // A file without an address takes state 3 with its reason and does not stop
                      // the others; with addresses for two of three files, two are queued and one
                      // is marked.
                      queued = queued
                                   .then([&files, file, url] {
                                       if (url.isEmpty())
                                           return files.setFileHandleData(file.fileId, 3,
                                                                          QStringLiteral("没有收到上传地址"));
                                       return files.addUploadFileMsgTask(file.fileId, url);
                                   })
                                   .unwrap();
                  }
                  // Status 1 says the cloud took the message and the loop above is through. A file
                  // marked for want of an address does not change it.
                  return queued.then([&store, message, userId] { return store.saveMsg(userId, message, true, 1); })
                      .unwrap();
              })
        .unwrap()
        .onFailed(this, [&files, message](const std::exception &e) {
            log.warning(QStringLiteral("发送消息出现异常："), kvr_api::errorDetail(e));
            // Reached from any step of the chain, so the files are addressed by message id and not
            // by how far the loop came.
            files.failUploads(message.msgId, errorText(e));
        });
}

} // namespace kvr
