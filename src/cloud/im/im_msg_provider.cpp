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
#include "core/settings/persistence_service.h"
#include "database/database_holder.h"

#include <QDir>
#include <QPromise>

#include <limits>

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
    c.failReason = row.failReason;
    c.cloudOrder = row.cloudOrder;
    return c;
}

} // namespace

LocalMsgDataTbCompanion toLocalMsg(const CloudMsgData &message, qint64 userId, int status, const QString &failReason,
                                   int cloudOrder)
{
    auto c = LocalMsgDataTbCompanion::insert(message.msgId, message.msgType, message.msgData, message.timestamp, userId,
                                             status);
    c.sourceType = message.sourceType;
    c.senderDeviceId = message.senderDeviceId;
    c.receiverDeviceId = message.receiverDeviceId;
    c.chatSearchKey = message.chatSearchKey;
    c.failReason = keptFailReason(status, failReason);
    c.cloudOrder = cloudOrder;
    return c;
}

bool comesBefore(const LocalMsgDataTbCompanion &a, const LocalMsgDataTbCompanion &b)
{
    const qint64 at = a.timestamp ? a.timestamp->toMSecsSinceEpoch() : 0;
    const qint64 bt = b.timestamp ? b.timestamp->toMSecsSinceEpoch() : 0;
    if (at != bt)
        return at > bt;
    // In one millisecond, as the cloud lists them.
    if (a.cloudOrder.value_or(0) != b.cloudOrder.value_or(0))
        return a.cloudOrder.value_or(0) < b.cloudOrder.value_or(0);
    // As SQLite compares texts: by their UTF-8 bytes.
    return a.msgId.value_or(QString()).toUtf8() > b.msgId.value_or(QString()).toUtf8();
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

QFuture<QHash<QString, StoredMsgPlace>> ImMsgProvider::storedPlaces(const QStringList &msgIds)
{
    return msgDao().getStoredPlaces(msgIds);
}

QFuture<void> ImMsgProvider::replaceMsgs(const QList<ListedMsg> &messages)
{
    CloudConversations next = state();
    bool changed = false;
    for (const auto &[message, order] : messages) {
        const auto it = next.find(message.chatSearchKey);
        QList<LocalMsgDataTbCompanion> *rows = it == next.end() ? nullptr : &*it;
        const auto held = rows
            ? std::find_if(rows->begin(), rows->end(), [&](const auto &r) { return r.msgId == message.msgId; })
            : QList<LocalMsgDataTbCompanion>::iterator();
        if (!rows || held == rows->end()) {
            m_retimedUnheld.insert(message.chatSearchKey);
            continue;
        }
        LocalMsgDataTbCompanion row = *held;
        row.timestamp = message.timestamp;
        row.wholeSecond = false;
        row.cloudOrder = order;
        rows->erase(held);
        const auto at = std::find_if(rows->begin(), rows->end(), [&](const auto &r) { return comesBefore(row, r); });
        // Below every other held row it belongs to a page not read yet.
        if (at == rows->end() && !rows->isEmpty())
            m_retimedUnheld.insert(message.chatSearchKey);
        else
            rows->insert(at, row);
        changed = true;
    }
    if (changed)
        setState(std::move(next));
    return msgDao().setPlaces(messages);
}

QFuture<void> ImMsgProvider::saveMsg(qint64 userId, const CloudMsgData &message, bool, int status,
                                     const QString &failReason)
{
    return storeMsg(userId, {message, 0}, status, failReason);
}

QFuture<void> ImMsgProvider::storeMsg(qint64 userId, const ListedMsg &listed, int status, const QString &failReason)
{
    holdMsg(userId, listed, status, failReason);
    return msgDao().saveCloudMsg(userId, listed.message, status, failReason, listed.order).then([](qint64) {});
}

void ImMsgProvider::holdMsg(qint64 userId, const ListedMsg &listed, int status, const QString &failReason)
{
    const CloudMsgData &message = listed.message;
    // A message of an account that has since signed out stays in the
    // database only.
    if (userId != container().read(userProvider).getUserId())
        return;
    CloudConversations next = state();
    QList<LocalMsgDataTbCompanion> rows = next.value(message.chatSearchKey);
    const auto held = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.msgId == message.msgId; });
    if (held != rows.end()) {
        // A message saved again keeps its place with its new status.
        held->status = status;
        held->failReason = keptFailReason(status, failReason);
    } else {
        // Something new: the history may go on beyond where it was seen to end.
        m_historyEnded.remove(message.chatSearchKey);
        const auto row = toLocalMsg(message, userId, status, failReason, listed.order);
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return comesBefore(row, r); });
        // Older than every held row, it belongs to a page not read yet: the
        // next page brings it from the database in its place.
        if (at == rows.end() && !rows.isEmpty())
            return;
        rows.insert(at, row);
    }
    next.insert(message.chatSearchKey, rows);
    setState(std::move(next));
}

QFuture<void> ImMsgProvider::retimeMsg(qint64 userId, const CloudMsgData &message)
{
    if (userId == container().read(userProvider).getUserId()) {
        CloudConversations next = state();
        QList<LocalMsgDataTbCompanion> rows = next.value(message.chatSearchKey);
        const auto held =
            std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r.msgId == message.msgId; });
        if (held != rows.end()) {
            LocalMsgDataTbCompanion row = *held;
            row.timestamp = message.timestamp;
            rows.erase(held);
            rows.insert(std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return comesBefore(row, r); }),
                        row);
            next.insert(message.chatSearchKey, rows);
            setState(std::move(next));
        }
    }
    return msgDao().setTimestamp(message.msgId, message.timestamp).then([](int) {});
}

QFuture<int> ImMsgProvider::loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId)
{
    const quint64 generation = m_generation;
    // The page after the oldest held row, in the conversation's order: rows
    // saved meanwhile shift no page.
    const QList<LocalMsgDataTbCompanion> held = reset ? QList<LocalMsgDataTbCompanion>() : getMsgList(chatSearchKey);
    QFuture<QList<LocalMsgDataTbData>> read = held.isEmpty() || !held.last().timestamp
        ? msgDao().getList(chatSearchKey, 0, userId)
        : msgDao().getListAfter(chatSearchKey, userId, *held.last().timestamp, held.last().cloudOrder.value_or(0),
                                held.last().msgId.value_or(QString()));
    return read.onFailed(this, [](const std::exception &) { return QList<LocalMsgDataTbData>(); })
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
                          for (const auto &row : page) {
                              const bool held = std::any_of(rows.cbegin(), rows.cend(),
                                                            [&](const auto &r) { return r.msgId == row.msgId; });
                              if (!held)
                                  rows.append(companionOf(row));
                          }
                          std::stable_sort(rows.begin(), rows.end(), comesBefore);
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
    return receiveMsg({message, 0}, autoDownload, atFront, userId);
}

QFuture<void> ImMsgProvider::receiveMsg(const ListedMsg &listed, bool autoDownload, bool, qint64 userId)
{
    const CloudMsgData &message = listed.message;
    // The history request has decoded the content once; it is kept as it
    // came, so a text that is itself Base64 stays as the sender wrote it.
    if (message.msgType == 0)
        return storeMsg(userId, listed, 1);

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
                         [this, listed, kept, userId] {
                             ListedMsg stored = listed;
                             stored.message.msgData = QString::fromUtf8(toJsonText(*kept));
                             return storeMsg(userId, stored, 1);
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

QFuture<int> ImMsgProvider::handleReceiveMsgs(const QList<ListedMsg> &messages, bool autoDownload, bool atFront,
                                              qint64 userId)
{
    auto texts = std::make_shared<QList<ListedMsg>>();
    auto files = std::make_shared<int>(0);
    QFuture<void> chain = QtFuture::makeReadyFuture();
    for (const ListedMsg &listed : messages) {
        if (listed.message.msgType == 0) {
            chain = chain.then(this, [this, texts, listed, userId] {
                holdMsg(userId, listed, 1, QString());
                texts->append(listed);
            });
        } else {
            chain = chain
                        .then(this,
                              [this, listed, autoDownload, atFront, userId] {
                                  return receiveMsg(listed, autoDownload, atFront, userId);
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
    // same new message for new, and download its files twice. A sync asked
    // for while another of the same kind waits for its turn is that one.
    QList<Turn> &queue = m_turns[chatSearchKey];
    for (qsizetype i = 1; i < queue.size(); ++i)
        if (queue.at(i).sync && queue.at(i).autoDownload == autoDownload)
            return queue.at(i).promise->future();
    return takeTurn(chatSearchKey,
                    Turn{[this, chatSearchKey, autoDownload] { return syncConversation(chatSearchKey, autoDownload); },
                         true, autoDownload});
}

QFuture<Resp> ImMsgProvider::refreshOnOpen(const QString &chatSearchKey)
{
    for (const Turn &turn : m_turns.value(chatSearchKey))
        if (turn.sync && turn.autoDownload)
            return turn.promise->future();
    return refreshCloudMsgList(chatSearchKey);
}

QFuture<Resp> ImMsgProvider::takeTurn(const QString &chatSearchKey, Turn turn)
{
    turn.promise = std::make_shared<QPromise<Resp>>();
    turn.promise->start();
    QList<Turn> &queue = m_turns[chatSearchKey];
    queue.append(turn);
    if (queue.size() == 1)
        runTurn(chatSearchKey);
    return turn.promise->future();
}

void ImMsgProvider::runTurn(const QString &chatSearchKey)
{
    const Turn turn = m_turns.value(chatSearchKey).first();
    QFuture<Resp> run;
    try {
        run = turn.run();
    } catch (...) {
        run = QtFuture::makeExceptionalFuture<Resp>(std::current_exception());
    }
    run.then(this, [this, chatSearchKey, turn](QFuture<Resp> done) {
        try {
            turn.promise->addResult(done.result());
        } catch (...) {
            turn.promise->setException(std::current_exception());
        }
        turn.promise->finish();
        QList<Turn> &queue = m_turns[chatSearchKey];
        queue.removeFirst();
        if (queue.isEmpty())
            m_turns.remove(chatSearchKey);
        else
            runTurn(chatSearchKey);
    });
}

// One sync of a conversation: the newest stored page, then the cloud's
// history from where the last complete sync read it up to (a little before,
// for what reached the cloud late), page after page down to there.
struct ImMsgProvider::SyncRun {
    QString key;
    qint64 userId = 0;
    bool autoDownload = true;
    // Where the history was read up to before (none: the newest page only).
    std::optional<qint64> mark;
    std::optional<qint64> since;
    std::optional<qint64> newest;
    int stored = 0;
    // The block the page read last could not get past, which the page
    // below it tells the size of.
    std::optional<BlockProbe> probe;
    // Where the rows kept to the second are read from next.
    std::optional<qint64> retimeFrom;
};

QFuture<Resp> ImMsgProvider::syncConversation(const QString &chatSearchKey, bool autoDownload)
{
    auto &session = container().read(userProvider);
    if (!session.isLogined())
        return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("请先登录"), {}});
    auto run = std::make_shared<SyncRun>();
    run->key = chatSearchKey;
    run->userId = session.getUserId();
    run->autoDownload = autoDownload;
    // What came to the cloud since may reach further back than it did.
    m_historyEnded.remove(chatSearchKey);
    emit conversationReset(chatSearchKey);
    return loadLocalMsgList(chatSearchKey, true, run->userId)
        .then(this, [this, run](int) { return syncMark(run->key, run->userId); })
        .unwrap()
        .then(this,
              [this, run](std::optional<qint64> mark) {
                  run->mark = mark;
                  if (mark)
                      run->since = std::max<qint64>(0, *mark - kSyncOverlapMs);
                  // Read when it was empty: the whole history is newer, asked
                  // for as the newest page (no sync time), then page by page.
                  const auto asked = run->since.value_or(0) > 0 ? run->since : std::nullopt;
                  return KvrApi::getMsgPage(*this, run->key, asked, true, run->autoDownload, true);
              })
        .unwrap()
        .then(this, [this, run](const KvrApi::MsgPage &page) { return syncPages(run, page); })
        .unwrap();
}

QFuture<std::optional<qint64>> ImMsgProvider::syncMark(const QString &chatSearchKey, qint64 userId)
{
    if (const auto mark = container().read(persistenceProvider)->getCloudSyncMark(userId, chatSearchKey))
        return QtFuture::makeReadyFuture(mark);
    // Never synced to the end on this device (or stored before marks were
    // kept): the newest message another device sent that is stored here.
    const QString own = container().read(ownDeviceProvider).state().did.value_or(QString());
    return msgDao()
        .getNewestReceivedTime(chatSearchKey, userId, own)
        .then(this,
              [](const std::optional<QDateTime> &time) -> std::optional<qint64> {
                  if (!time)
                      return std::nullopt;
                  return time->toMSecsSinceEpoch();
              })
        .onFailed(this, [](const std::exception &e) -> std::optional<qint64> {
            log.warning(QStringLiteral("no sync mark read"), kvr_api::errorDetail(e));
            return std::nullopt;
        });
}

std::optional<ImMsgProvider::NextPage>
ImMsgProvider::pastPage(const QString &chatSearchKey, const KvrApi::MsgPage &page, std::optional<BlockProbe> &probe)
{
    if (!page.full())
        return std::nullopt;
    const qint64 oldest = *page.oldest();
    // The next page from just after the oldest message listed: its
    // millisecond is listed again, and what is stored already is stored once.
    if (!page.oneMillisecond())
        return NextPage{oldest + 1, KvrApi::kMsgPageSize};
    // All of one millisecond: from just after it the same would be listed
    // again, so it is asked as large as the cloud takes.
    if (page.pageSize < KvrApi::kMsgPageSizeMax && !blocksOf(chatSearchKey).contains(oldest))
        return NextPage{oldest + 1, KvrApi::kMsgPageSizeMax};
    // Not even that gets past it: what of it the cloud does not list is out
    // of reach, and the history goes on below it.
    if (page.pageSize >= KvrApi::kMsgPageSizeMax)
        probe = BlockProbe{oldest, page.total, int(page.times.size())};
    return NextPage{oldest, KvrApi::kMsgPageSize};
}

QFuture<Resp> ImMsgProvider::syncPages(const std::shared_ptr<SyncRun> &run, const KvrApi::MsgPage &page)
{
    if (!page.resp.isSuccess())
        return QtFuture::makeReadyFuture(page.resp); // the mark stays: the next sync asks again
    if (const auto probe = std::exchange(run->probe, std::nullopt))
        settleBlock(run->key, *probe, page);
    run->stored += page.stored;
    for (const qint64 time : page.times)
        run->newest = std::max(run->newest.value_or(time), time);
    // The cloud lists the newest of what is newer than the sync time: a full
    // page may leave a gap below it, read older page by older page until a
    // page reaches the sync time or the history ends. Messages stored
    // already stop nothing above it: one stamped late may lie below them.
    // Without a sync time the newest page is all there is to read; older
    // ones come as the conversation scrolls.
    if (run->since) {
        const auto next = pastPage(run->key, page, run->probe);
        if (next && *page.oldest() > *run->since) {
            return KvrApi::getMsgPage(*this, run->key, next->from, false, run->autoDownload, true, next->size)
                .then(this, [this, run](const KvrApi::MsgPage &older) { return syncPages(run, older); })
                .unwrap();
        }
        run->probe.reset(); // below the sync time nothing is read
    }
    // Read from the start (no sync time) to a page that is not full: the
    // whole history is here.
    if (run->since.value_or(0) == 0 && !page.full())
        m_historyEnded.insert(run->key);
    const qint64 reached = std::max(run->mark.value_or(0), run->newest.value_or(0));
    auto store = container().read(persistenceProvider);
    if (store->getCloudSyncMark(run->userId, run->key) != reached)
        store->setCloudSyncMark(run->userId, run->key, reached);
    const Resp answer = run->stored == 0
        ? page.resp.copyWith(std::nullopt, QStringLiteral("没有更新消息了"))
        : page.resp.copyWith(std::nullopt, QStringLiteral("同步了%1条消息").arg(run->stored));
    return retimeWholeSeconds(run, answer);
}

QFuture<Resp> ImMsgProvider::retimeWholeSeconds(const std::shared_ptr<SyncRun> &run, const Resp &answer)
{
    const quint64 generation = m_generation;
    const auto done = [this, run, answer, generation]() -> QFuture<Resp> {
        // Rows that moved into the newest page from below it show there.
        if (!m_retimedUnheld.remove(run->key) || generation != m_generation)
            return QtFuture::makeReadyFuture(answer);
        return loadLocalMsgList(run->key, true, run->userId).then(this, [answer](int) { return answer; });
    };
    return msgDao()
        .getNewestWholeSecondTime(run->key, run->userId)
        .onFailed(this,
                  [](const std::exception &e) -> std::optional<qint64> {
                      log.warning(QStringLiteral("rows kept to the second not read"), kvr_api::errorDetail(e));
                      return std::nullopt;
                  })
        .then(this,
              [this, run, answer, done](std::optional<qint64> newest) -> QFuture<Resp> {
                  if (!newest || !container().read(userProvider).isLogined())
                      return done();
                  // The cloud's millisecond of a row kept to the second is
                  // within that second: its page is asked from the second's end.
                  const qint64 from = std::min(*newest + 1000, run->retimeFrom.value_or(*newest + 1000));
                  return KvrApi::getMsgPage(*this, run->key, from, false, false, true, KvrApi::kMsgPageSizeMax)
                      .then(this,
                            [this, run, answer, done](const KvrApi::MsgPage &page) -> QFuture<Resp> {
                                if (!page.resp.isSuccess())
                                    return done(); // the next sync goes on from here
                                // Whatever of them the page did not list again
                                // (all, once the history ends) keeps its time.
                                const auto below = page.full() ? page.oldest() : std::nullopt;
                                return msgDao()
                                    .keepWholeSecondTimes(run->key, run->userId, below)
                                    .then(this,
                                          [this, run, answer, done, below, page](int) -> QFuture<Resp> {
                                              // On from just after the oldest listed, or
                                              // below a millisecond no page gets past; a
                                              // page that got no further ends it.
                                              std::optional<qint64> next;
                                              if (below)
                                                  next = page.oneMillisecond() ? *below : *below + 1;
                                              if (!next || (run->retimeFrom && *next >= *run->retimeFrom))
                                                  return done();
                                              run->retimeFrom = next;
                                              return retimeWholeSeconds(run, answer);
                                          })
                                    .unwrap();
                            })
                      .unwrap();
              })
        .unwrap()
        .onFailed(this, [answer](const std::exception &e) {
            log.warning(QStringLiteral("rows kept to the second not retimed"), kvr_api::errorDetail(e));
            return answer;
        });
}

QMap<qint64, qint64> &ImMsgProvider::blocksOf(const QString &chatSearchKey)
{
    auto it = m_blocks.find(chatSearchKey);
    if (it == m_blocks.end()) {
        auto &session = container().read(userProvider);
        QMap<qint64, qint64> stored;
        if (session.isLogined())
            stored = container().read(persistenceProvider)->getCloudBlocks(session.getUserId(), chatSearchKey);
        it = m_blocks.insert(chatSearchKey, stored);
    }
    return *it;
}

QMap<qint64, qint64> ImMsgProvider::hiddenBlocks(const QString &chatSearchKey)
{
    QMap<qint64, qint64> hiding = blocksOf(chatSearchKey);
    hiding.removeIf([](const auto &block) { return block.value() == 0; });
    return hiding;
}

void ImMsgProvider::settleBlock(const QString &chatSearchKey, const BlockProbe &probe, const KvrApi::MsgPage &below)
{
    // The cloud's count down from the block's millisecond, less what it
    // listed of it and the count below it.
    std::optional<qint64> hidden;
    if (probe.total && below.total)
        hidden = std::max<qint64>(0, *probe.total - probe.listed - *below.total);
    const qint64 value = hidden.value_or(-1);
    if (value != 0)
        log.warning(QStringLiteral("The cloud lists no more than %1 messages of %2 at %3: %4 out of reach")
                        .arg(probe.listed)
                        .arg(chatSearchKey)
                        .arg(probe.at)
                        .arg(hidden ? QString::number(*hidden) : QStringLiteral("maybe more")));
    QMap<qint64, qint64> &blocks = blocksOf(chatSearchKey);
    if (blocks.value(probe.at, -2) == value)
        return;
    blocks.insert(probe.at, value);
    auto &session = container().read(userProvider);
    if (session.isLogined())
        container().read(persistenceProvider)->setCloudBlocks(session.getUserId(), chatSearchKey, blocks);
    emit hiddenBlocksChanged(chatSearchKey);
}

QFuture<Resp> ImMsgProvider::loadMoreCloudMsgList(const QString &chatSearchKey)
{
    return pageOlder(chatSearchKey, nullptr);
}

QFuture<int> ImMsgProvider::loadOlderPage(const QString &chatSearchKey)
{
    auto added = std::make_shared<int>(0);
    return pageOlder(chatSearchKey, added).then(this, [added](const Resp &resp) {
        return resp.isSuccess() ? *added : -1;
    });
}

QFuture<Resp> ImMsgProvider::pageOlder(const QString &chatSearchKey, std::shared_ptr<int> added)
{
    // After the syncs asked for before: the page goes on from the rows they left.
    return takeTurn(chatSearchKey,
                    Turn{[this, chatSearchKey, added] {
                             const auto rows = getMsgList(chatSearchKey);
                             // The cloud lists what is older than the time asked
                             // for: asked for just after the oldest held row, its
                             // page holds that row's millisecond too, and what is
                             // held already is stored once.
                             std::optional<qint64> before;
                             if (!rows.isEmpty() && rows.last().timestamp)
                                 before = rows.last().timestamp->toMSecsSinceEpoch() + 1;
                             const qsizetype held = rows.size();
                             return loadOlder(chatSearchKey, before)
                                 .then(this, [this, chatSearchKey, added, held](const Resp &resp) {
                                     if (added)
                                         *added = int(std::max<qsizetype>(0, getMsgList(chatSearchKey).size() - held));
                                     return resp;
                                 });
                         },
                         false, true});
}

QFuture<Resp> ImMsgProvider::loadOlder(const QString &chatSearchKey, std::optional<qint64> before)
{
    auto &session = container().read(userProvider);
    if (!session.isLogined())
        return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("请先登录"), {}});
    const qint64 userId = session.getUserId();
    return loadLocalMsgList(chatSearchKey, false, userId)
        .then(
            this,
            [this, chatSearchKey, before](int count) -> QFuture<Resp> {
                if (count > 0)
                    return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("成功加载到%1条本地数据").arg(count), {}});
                // Asked again only once something new may reach further back.
                if (historyEnded(chatSearchKey))
                    return QtFuture::makeReadyFuture(Resp{0, QStringLiteral("没有更新消息了"), {}});
                // Held down to a millisecond no page gets past: on below it.
                std::optional<qint64> from = before;
                if (from && blocksOf(chatSearchKey).contains(*from - 1))
                    from = *from - 1;
                return pageFrom(chatSearchKey, from, KvrApi::kMsgPageSize, std::nullopt, 0);
            })
        .unwrap();
}

QFuture<Resp> ImMsgProvider::pageFrom(const QString &chatSearchKey, std::optional<qint64> from, int pageSize,
                                      std::optional<BlockProbe> probe, int storedBefore)
{
    const quint64 generation = m_generation;
    return KvrApi::getMsgPage(*this, chatSearchKey, from, false, true, false, pageSize)
        .then(this,
              [this, chatSearchKey, probe, storedBefore, generation](const KvrApi::MsgPage &page) -> QFuture<Resp> {
                  if (!page.resp.isSuccess() || generation != m_generation)
                      return QtFuture::makeReadyFuture(page.resp);
                  if (probe)
                      settleBlock(chatSearchKey, *probe, page);
                  const int stored = storedBefore + page.stored;
                  std::optional<BlockProbe> block;
                  const auto next = pastPage(chatSearchKey, page, block);
                  // Less than a page: the cloud holds nothing older.
                  if (!next)
                      m_historyEnded.insert(chatSearchKey);
                  // A page of one millisecond cannot be gone on from: the
                  // page that gets past it is asked at once.
                  if (next && page.oneMillisecond())
                      return pageFrom(chatSearchKey, next->from, next->size, block, stored);
                  return QtFuture::makeReadyFuture(page.resp.copyWith(
                      std::nullopt,
                      stored == 0 ? QStringLiteral("没有更新消息了") : QStringLiteral("同步了%1条消息").arg(stored)));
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
    m_historyEnded.clear();
    m_retimedUnheld.clear();
    const QList<QString> known = m_blocks.keys();
    m_blocks.clear();
    for (const QString &key : known)
        emit hiddenBlocksChanged(key);
    setState({});
    emit conversationReset(QString());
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
