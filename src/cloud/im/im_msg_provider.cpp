#include "cloud/im/im_msg_provider.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/kvr_api.h"
#include "cloud/api/kvr_api_detail.h"
#include "core/i18n/error_text.h"
#include "model/cloud/msg_file_data.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "cloud/transfer/received_file_name.h"
#include "core/files/destination.h"
#include "core/identity/own_device.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "database/database_holder.h"

#include <QDir>
#include <QPromise>

namespace kvr {

static const kvr::Logger log("ImMsgProvider");

namespace {

LocalMsgDataTbCompanion companionOf(const LocalMsgDataTbData &row)
{
    auto c =
        LocalMsgDataTbCompanion::insert(row.msgId, row.msgType, row.msgData, row.timestamp, row.userId, row.status);
    c.sourceType = row.sourceType;
    c.senderDeviceId = row.senderDeviceId;
    c.receiverDeviceId = row.receiverDeviceId;
    c.chatSearchKey = row.chatSearchKey;
    return c;
}

} // namespace

LocalMsgDataTbCompanion toLocalMsg(const CloudMsgData &message, qint64 userId, int status)
{
    auto c = LocalMsgDataTbCompanion::insert(message.msgId, message.msgType, message.msgData, message.timestamp, userId,
                                             status);
    c.sourceType = message.sourceType;
    c.senderDeviceId = message.senderDeviceId;
    c.receiverDeviceId = message.receiverDeviceId;
    c.chatSearchKey = message.chatSearchKey;
    return c;
}

LocalMsgDao &ImMsgProvider::msgDao()
{
    if (!m_msgDao)
        m_msgDao = std::make_unique<LocalMsgDao>(DatabaseHolder::get());
    return *m_msgDao;
}

LocalFileMsgDao &ImMsgProvider::fileDao()
{
    if (!m_fileDao)
        m_fileDao = std::make_unique<LocalFileMsgDao>(DatabaseHolder::get());
    return *m_fileDao;
}

QList<LocalMsgDataTbCompanion> ImMsgProvider::getMsgList(const QString &chatSearchKey) const
{
    return state().value(chatSearchKey);
}

std::optional<LocalMsgDataTbCompanion> ImMsgProvider::getMsg(const QString &chatSearchKey, const QString &msgId) const
{
    const auto it = state().constFind(chatSearchKey);
    if (it == state().constEnd())
        return std::nullopt;
    for (const auto &row : *it)
        if (row.msgId == msgId)
            return row;
    return std::nullopt;
}

QFuture<bool> ImMsgProvider::pureExistMsg(const QString &msgId)
{
    return msgDao().getByMsgId(msgId).then(
        this, [](const std::optional<LocalMsgDataTbData> &row) { return row.has_value(); });
}

QFuture<QSet<QString>> ImMsgProvider::existingMsgIds(const QStringList &msgIds)
{
    return msgDao().getExistingMsgIds(msgIds);
}

QFuture<void> ImMsgProvider::saveMsg(qint64 userId, const CloudMsgData &message, bool atFront, int status)
{
    if (status != -1)
        m_failureReasons.remove(message.msgId);
    holdMsg(userId, message, atFront, status);
    return msgDao().saveCloudMsg(userId, message, status).then([](qint64) {});
}

void ImMsgProvider::holdMsg(qint64 userId, const CloudMsgData &message, bool atFront, int status)
{
    // A message of an account that has since signed out stays in the
    // database only.
    if (userId != container().read(userProvider).getUserId())
        return;
    CloudConversations next = state();
    QList<LocalMsgDataTbCompanion> rows = next.value(message.chatSearchKey);
    const auto held = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.msgId == message.msgId; });
    if (held == rows.end()) {
        const auto row = toLocalMsg(message, userId, status);
        if (atFront)
            rows.prepend(row);
        else
            rows.append(row);
    } else {
        // A message saved again always moves to the front.
        LocalMsgDataTbCompanion row = *held;
        row.status = status;
        rows.erase(held);
        rows.prepend(row);
    }
    next.insert(message.chatSearchKey, rows);
    setState(std::move(next));
}

QFuture<int> ImMsgProvider::loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId)
{
    const int offset = reset ? 0 : int(getMsgList(chatSearchKey).size());
    const quint64 generation = m_generation;
    return msgDao()
        .getList(chatSearchKey, offset, userId)
        .onFailed(this, [](const std::exception &) { return QList<LocalMsgDataTbData>(); })
        .then(this,
              [this, chatSearchKey, reset, generation](const QList<LocalMsgDataTbData> &page) {
                  log.info(QStringLiteral("加载到%1条数据").arg(page.size()));
                  QStringList fileMessages;
                  for (const auto &row : page)
                      if (row.msgType == 1)
                          fileMessages << row.msgId;
                  // The rows of the page's files are loaded before the page shows:
                  // a view of the conversation finds every file's transfer row.
                  QFuture<void> files = fileMessages.isEmpty()
                      ? QtFuture::makeReadyFuture()
                      : container().read(imFileMsgProvider).loadLocalFiles(fileMessages);
                  return files
                      .onFailed(this,
                                [](const std::exception &e) {
                                    log.warning(QStringLiteral("file rows not loaded"), kvr_api::errorDetail(e));
                                })
                      .then(this, [this, chatSearchKey, reset, page, generation] {
                          if (generation != m_generation)
                              return int(page.size()); // read for an account signed out since
                          QList<LocalMsgDataTbCompanion> rows =
                              reset ? QList<LocalMsgDataTbCompanion>() : getMsgList(chatSearchKey);
                          for (const auto &row : page)
                              rows.append(companionOf(row));
                          CloudConversations next = state();
                          next.insert(chatSearchKey, rows);
                          setState(std::move(next));
                          return int(page.size());
                      });
              })
        .unwrap();
}

QFuture<void> ImMsgProvider::handleReceiveMsg(const CloudMsgData &message, bool autoDownload, bool atFront,
                                              qint64 userId)
{
    // The history request has decoded the content once; it is kept as it
    // came, so a text that is itself Base64 stays as the sender wrote it.
    if (message.msgType == 0)
        return saveMsg(userId, message, atFront, 1);

    QFuture<void> done;
    try {
        const auto body = fromJsonText<FileMsgReqBody>(message.msgData.toUtf8());
        const QString folder = getUserFileSaveDir(container());
        log.info(QStringLiteral("保存的目录：") + folder);
        if (message.senderDeviceId == container().read(ownDeviceProvider).state().did.value_or(QString()))
            return QtFuture::makeReadyFuture();
        auto kept = std::make_shared<FileMsgReqBody>();
        auto &files = container().read(imFileMsgProvider);
        QFuture<void> chain = QtFuture::makeReadyFuture();
        for (const MsgFileData &file : body.files) {
            MsgFileData copy = file;
            copy.isUpload = false;
            // A name from another device only ever names a file inside the receive folder.
            const auto name = safeReceivedName(file.fileName);
            copy.fileLocalPath = name ? std::optional(QDir(folder).filePath(*name)) : std::nullopt;
            kept->files.append(copy);
            chain =
                chain
                    .then(this,
                          [&files, copy, autoDownload] { return files.addDownloadFileMsg(copy, false, autoDownload); })
                    .unwrap();
        }
        done = chain
                   .then(this,
                         [this, message, kept, userId, atFront] {
                             CloudMsgData stored = message;
                             stored.msgData = QString::fromUtf8(toJsonText(*kept));
                             return saveMsg(userId, stored, atFront, 1);
                         })
                   .unwrap();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("handle msg error"), kvr_api::errorDetail(e));
        return QtFuture::makeReadyFuture();
    }
    return done.onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("handle msg error"), kvr_api::errorDetail(e));
    });
}

QFuture<int> ImMsgProvider::handleReceiveMsgs(const QList<CloudMsgData> &messages, bool autoDownload, bool atFront,
                                              qint64 userId)
{
    auto texts = std::make_shared<QList<CloudMsgData>>();
    auto files = std::make_shared<int>(0);
    QFuture<void> chain = QtFuture::makeReadyFuture();
    for (const CloudMsgData &message : messages) {
        if (message.msgType == 0) {
            chain = chain.then(this, [this, texts, message, atFront, userId] {
                holdMsg(userId, message, atFront, 1);
                texts->append(message);
            });
        } else {
            chain = chain
                        .then(this,
                              [this, message, autoDownload, atFront, userId] {
                                  return handleReceiveMsg(message, autoDownload, atFront, userId);
                              })
                        .unwrap()
                        .then(this, [files] { ++*files; });
        }
    }
    return chain
        .then(this,
              [this, texts, files, userId]() -> QFuture<int> {
                  if (texts->isEmpty())
                      return QtFuture::makeReadyFuture(*files);
                  return msgDao()
                      .saveCloudMsgs(userId, *texts, 1)
                      .then(this, [texts, files] { return *files + int(texts->size()); })
                      .onFailed(this, [files](const std::exception &e) {
                          log.warning(QStringLiteral("handle msg error"), kvr_api::errorDetail(e));
                          return *files;
                      });
              })
        .unwrap();
}

QFuture<Resp> ImMsgProvider::refreshCloudMsgList(const QString &chatSearchKey, bool autoDownload)
{
    // One sync of a conversation at a time: two at once would both take the
    // same new message for new, and download its files twice.
    auto promise = std::make_shared<QPromise<Resp>>();
    promise->start();
    QList<PendingSync> &queue = m_syncs[chatSearchKey];
    queue.append(PendingSync{autoDownload, promise});
    if (queue.size() == 1)
        runSync(chatSearchKey);
    return promise->future();
}

void ImMsgProvider::runSync(const QString &chatSearchKey)
{
    const PendingSync sync = m_syncs.value(chatSearchKey).first();
    const auto rows = getMsgList(chatSearchKey);
    std::optional<qint64> since;
    if (!rows.isEmpty() && rows.first().timestamp)
        since = rows.first().timestamp->toMSecsSinceEpoch();
    QFuture<Resp> run;
    try {
        run = loadMsgList(chatSearchKey, since, true, sync.autoDownload);
    } catch (...) {
        run = QtFuture::makeExceptionalFuture<Resp>(std::current_exception());
    }
    run.then(this, [this, chatSearchKey, sync](QFuture<Resp> done) {
        try {
            sync.promise->addResult(done.result());
        } catch (...) {
            sync.promise->setException(std::current_exception());
        }
        sync.promise->finish();
        QList<PendingSync> &queue = m_syncs[chatSearchKey];
        queue.removeFirst();
        if (queue.isEmpty())
            m_syncs.remove(chatSearchKey);
        else
            runSync(chatSearchKey);
    });
}

QFuture<Resp> ImMsgProvider::loadMoreCloudMsgList(const QString &chatSearchKey)
{
    const auto rows = getMsgList(chatSearchKey);
    std::optional<qint64> since;
    if (!rows.isEmpty() && rows.last().timestamp)
        since = rows.last().timestamp->toMSecsSinceEpoch();
    return loadMsgList(chatSearchKey, since, false, true);
}

QFuture<Resp> ImMsgProvider::loadMsgList(const QString &chatSearchKey, std::optional<qint64> syncTimestamp,
                                         bool loadNewest, bool autoDownload)
{
    auto &session = container().read(userProvider);
    if (!session.isLogined())
        return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("请先登录"), {}});
    const qint64 userId = session.getUserId();
    return loadLocalMsgList(chatSearchKey, loadNewest, userId)
        .then(
            this,
            [this, chatSearchKey, syncTimestamp, loadNewest, autoDownload](int count) -> QFuture<Resp> {
                if (!loadNewest && count > 0)
                    return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("成功加载到%1条本地数据").arg(count), {}});
                return KvrApi::getMsgList(*this, chatSearchKey, syncTimestamp, loadNewest, autoDownload);
            })
        .unwrap();
}

std::optional<QString> ImMsgProvider::getFirstMsgInfo(const QString &chatSearchKey) const
{
    const auto rows = getMsgList(chatSearchKey);
    if (rows.isEmpty())
        return std::nullopt;
    const auto &first = rows.first();
    if (first.msgType.value_or(0) == 0)
        return first.msgData.value_or(QString());
    try {
        const auto body = fromJsonText<FileMsgReqBody>(first.msgData.value_or(QString()).toUtf8());
        const bool upload = body.files.isEmpty() || body.files.first().isUpload.value_or(true);
        return (upload ? QStringLiteral("上传%1个文件") : QStringLiteral("下载%1个文件")).arg(body.files.size());
    } catch (const std::exception &e) {
        log.log(LogLevel::Info, QStringLiteral("获取第一个消息异常"), kvr_api::errorDetail(e));
        return QString();
    }
}

void ImMsgProvider::forgetAll()
{
    ++m_generation;
    setState({});
}

QFuture<bool> ImMsgProvider::deleteMsg(bool remote, const QString &msgId)
{
    auto toast = [this](const QString &text) { container().read(overlayProvider).showToast(text); };
    QFuture<bool> cloud = remote ? KvrApi::deleteMsg(msgId).then(this,
                                                                 [toast](const Resp &resp) {
                                                                     if (!resp.isSuccess())
                                                                         toast(QStringLiteral("删除失败：") + resp.msg);
                                                                     return resp.isSuccess();
                                                                 })
                                 : QtFuture::makeReadyFuture(true);
    return cloud
        .then(this,
              [this, msgId](bool go) -> QFuture<bool> {
                  if (!go)
                      return QtFuture::makeReadyFuture(false);
                  return msgDao()
                      .deleteByMsgId(msgId)
                      .then(this, [this, msgId](int) { return fileDao().deleteAllByMsgId(msgId); })
                      .unwrap()
                      .then(this, [this, msgId](int) {
                          CloudConversations next = state();
                          for (auto it = next.begin(); it != next.end(); ++it) {
                              const auto row =
                                  std::find_if(it->begin(), it->end(), [&](const auto &r) { return r.msgId == msgId; });
                              if (row != it->end()) {
                                  it->erase(row);
                                  break;
                              }
                          }
                          setState(std::move(next));
                          container().read(overlayProvider).showToast(QStringLiteral("删除成功！"));
                          return true;
                      });
              })
        .unwrap()
        .onFailed(this, [toast](const std::exception &e) {
            toast(QStringLiteral("删除失败，出现异常：") + errorText(e));
            log.warning(QStringLiteral("删除消息失败，出现异常"), kvr_api::errorDetail(e));
            return false;
        });
}

} // namespace kvr
