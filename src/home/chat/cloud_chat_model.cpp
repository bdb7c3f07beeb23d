/*
 * Lists one conversation by merging the account's cloud messages with local-network messages that
 * the cloud list does not prove. Changes to messages, transfers, hidden blocks or the local
 * timeline lead to sync(), which builds the whole list anew and hands it to syncRows() to compare
 * by message id. data() then serves roles from the finished rows. Paging and deleting go to the
 * providers, whose signals bring the result back through sync(). The merge, the hidden notes and
 * gapToOlder() rely on rows running from newest to oldest.
 */
#include "home/chat/cloud_chat_model.h"

#include "cloud/im/im_msg_provider.h"
#include "model/cloud/msg_file_data.h"
#include "cloud/transfer/im_file_msg_provider.h"
#include "core/files/im_file_location.h"
#include "core/identity/own_device.h"
#include "core/logging/logger.h"
#include "home/chat/local_chat_model.h"
#include "nearby/chat/unify_message_provider.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace kvr {

static const kvr::Logger log("CloudChatModel");

CloudChatModel::CloudChatModel(QObject *parent) : CloudChatModel(Container::global(), parent) {}

// The three providers are kept as members that are tested before later use, since the model may be
// asked for something after they are gone. Nothing is listed yet: the rows come once a key is set
// or a provider reports a change.
CloudChatModel::CloudChatModel(Container &container, QObject *parent)
    : RowListModel(parent), m_container(container), m_messages(&container.read(imMsgProvider)),
      m_files(&container.read(imFileMsgProvider)), m_timelines(&container.read(unifyMessageProvider))
{
    connect(m_messages, &NotifierBase::stateChanged, this, &CloudChatModel::sync);
    // File changes are not filtered by conversation; a change elsewhere costs a rebuild that finds
    // the same rows.
    connect(m_files, &ImFileMsgProvider::fileChanged, this, &CloudChatModel::sync);
    connect(m_messages, &ImMsgProvider::hiddenBlocksChanged, this, [this](const QString &key) {
        if (key == m_key)
            sync();
    });
    // The signal names the conversations that changed, so other people's local traffic does not
    // rebuild this list.
    connect(m_timelines, &UnifyMessageProvider::timelinesChanged, this, [this](const QStringList &keys) {
        if (!m_lanKey.isEmpty() && keys.contains(m_lanKey))
            sync();
    });
}

CloudChatModel::~CloudChatModel()
{
    // Gives up the shown count this model asked for, as setLanPeerKey() does when it leaves a
    // conversation.
    if (m_timelines && !m_lanKey.isEmpty())
        m_timelines->setShown(m_lanKey, 0);
}

namespace {

QString hiddenNoteOf(qint64 hidden)
{
    // A negative count means that the number is unknown, so the note says there may be more; 3
    // gives "还有3条消息".
    if (hidden < 0)
        return QStringLiteral("云端在下面这一毫秒可能还有更多消息，但无法列出，本设备读取不到它们");
    return QStringLiteral("云端在下面这一毫秒还有%1条消息，但无法列出，本设备读取不到它们").arg(hidden);
}

} // namespace

void CloudChatModel::setChatSearchKey(const QString &key)
{
    if (key == m_key)
        return;
    // Stored before the signal and the rebuild, since both the property's readers and sync() look
    // at the member.
    m_key = key;
    emit chatSearchKeyChanged();
    sync();
}

void CloudChatModel::setLanPeerKey(const QString &key)
{
    if (key == m_lanKey)
        return;
    // The old conversation is released while its key is still in the member; after the assignment
    // it could no longer be named.
    if (m_timelines && !m_lanKey.isEmpty())
        m_timelines->setShown(m_lanKey, 0);
    m_lanKey = key;
    m_lanShown = 0;
    emit lanPeerKeyChanged();
    sync();
}

bool CloudChatModel::lanHasMore() const
{
    // Compares what the history holds with what is in memory: total 120 against 50 loaded gives
    // true, 50 against 50 gives false.
    return m_timelines && !m_lanKey.isEmpty() && m_timelines->total(m_lanKey) > m_timelines->timeline(m_lanKey).size();
}

void CloudChatModel::loadOlderLan()
{
    if (!lanHasMore())
        return;
    const int inMemory = int(m_timelines->timeline(m_lanKey).size());
    // Counts from what is loaded now, not from the last request, so that messages that arrived
    // meanwhile are included. With 70 loaded, the new figure is 70 plus one page.
    m_lanShown = inMemory + kLanPageSize;
    // The larger count is announced before loading starts, so the timeline already knows how much
    // this model shows when the older messages come in.
    m_timelines->setShown(m_lanKey, m_lanShown);
    // The conversation's change shows them.
    m_timelines->loadOlder(m_lanKey, kLanPageSize).onFailed(this, [this] { sync(); });
}

// Builds rows for the local timeline in the shape of the cloud rows, so that the merge and data()
// can treat both alike. An empty peer key yields no rows, which leaves the cloud list as it is.
QList<CloudChatRow> CloudChatModel::lanRows()
{
    QList<CloudChatRow> rows;
    if (!m_timelines || m_lanKey.isEmpty())
        return rows;
    const QString own = m_container.read(ownDeviceProvider).state().did.value_or(QString());
    QStringList partial;
    for (const UnifyMessage &m : m_timelines->timeline(m_lanKey)) {
        // Proven messages are skipped: this list adds just the ones still marked unproven.
        if (!m.unproven())
            continue;
        CloudChatRow row;
        row.msgId = m.getId();
        row.msgType = m.directMessage ? 0 : 1;
        row.sourceType = 1;
        row.timestamp = m.getTimestamp();
        // A direct message carries its sender. Otherwise a send entry means this device, and a
        // receive entry names the sender or, failing that, the peer key stands in. An item with
        // neither of the first two must have a receive entry, as it is dereferenced unchecked.
        if (m.directMessage)
            row.senderDeviceId = m.directMessage->senderDeviceId;
        else
            row.senderDeviceId = m.sendEntry ? own : m.receiveEntry->senderDeviceId.value_or(m_lanKey);
        row.status = LocalChatModel::statusOf(m);
        if (m.directMessage) {
            row.text = m.directMessage->data;
            if (m.partialText)
                partial << row.msgId;
        } else {
            row.files = {lanChatFileOf(m)};
        }
        if (row.status == MessageStatus::Failed)
            row.failure = m.failReason;
        row.originText = LocalChatModel::originText(m);
        // Marks the row as local: deleteMessage() and the isLan role go by this item, not by
        // sourceType, which account messages can share.
        row.lanItem = m;
        rows.append(row);
    }
    // Texts loaded from the history hold their start: the rows shown get
    // their whole texts (they come as changed rows).
    if (!partial.isEmpty())
        m_timelines->loadWholeTexts(m_lanKey, partial);
    return rows;
}

// Rebuilds in four steps: cloud rows, hidden notes, merge with the local rows, comparison with the
// rows on screen. The notes must come before the merge, because they look at the neighbouring
// cloud row and a local row in between would mislead them.
void CloudChatModel::sync()
{
    QList<CloudChatRow> next;
    if (m_messages && m_files) {
        for (const LocalMsgDataTbCompanion &m : m_messages->getMsgList(m_key)) {
            // Filled by position, so the order must follow the fields of CloudChatRow. Absent
            // columns become neutral values.
            CloudChatRow row{m.msgId.value_or(QString()),
                             m.msgType.value_or(0),
                             m.sourceType.value_or(0),
                             {},
                             m.timestamp.value_or(QDateTime()),
                             m.senderDeviceId.value_or(QString()),
                             messageStatusOf(m.status.value_or(0)),
                             {}};
            // The reason is taken for failed messages only, so an old reason left in the record
            // does not show after a successful retry.
            if (row.status == MessageStatus::Failed)
                row.failure = m.failReason.value_or(std::nullopt).value_or(QString());
            if (row.msgType == 0) {
                row.text = m.msgData.value_or(QString());
            } else {
                // A body that cannot be parsed is logged and its row still appended, without
                // files, so one bad message neither vanishes nor stops the rest.
                try {
                    // The loop binds to a member of the parsed temporary, which keeps the whole
                    // object alive until the loop ends.
                    for (const MsgFileData &f :
                         fromJsonText<FileMsgReqBody>(m.msgData.value_or(QString()).toUtf8()).files) {
                        // The transfer row, where there is one, decides the path, even if its own
                        // is empty; the path in the message serves only files without a row.
                        const auto t = m_files->getFileMsg(f.fileId);
                        const QString localPath =
                            t ? t->fileLocalPath.value_or(QString()) : f.fileLocalPath.value_or(QString());
                        // A download that did not finish has no file here, even where
                        // an older one of its name lies.
                        const bool here = !localPath.isEmpty() && (!t || t->namesLocalCopy()) &&
                            QFileInfo::exists(getIMFileLocation(localPath));
                        row.files.append(cloudChatFileOf(f, t ? &*t : nullptr, localPath, here));
                    }
                } catch (const Error &e) {
                    log.warning(QStringLiteral("unreadable file message ") + row.msgId, e.message());
                }
            }
            next.append(row);
        }
        // The note stands above the block: over its oldest held message.
        const QMap<qint64, qint64> hiding = m_messages->hiddenBlocks(m_key);
        // With times 500, 500, 400 and a block at 500, index 0 is passed over because its
        // neighbour has the same time, and index 1 gets the note. A block whose millisecond has no
        // message in the list leaves no note.
        for (qsizetype i = 0; i < next.size() && !hiding.isEmpty(); ++i) {
            const qint64 at = next.at(i).timestamp.toMSecsSinceEpoch();
            const auto block = hiding.constFind(at);
            if (block != hiding.constEnd() &&
                (i + 1 == next.size() || next.at(i + 1).timestamp.toMSecsSinceEpoch() != at))
                next[i].hiddenNote = hiddenNoteOf(*block);
        }
    }
    // By time, newest first; the account's message first of two at one time.
    const QList<CloudChatRow> lan = lanRows();
    // Merges two lists that are each sorted newest first. Cloud 10:05, 10:00 and local 10:05,
    // 10:02 become cloud 10:05, local 10:05, local 10:02, cloud 10:00. Without local rows the
    // cloud list is used unchanged.
    if (!lan.isEmpty()) {
        QList<CloudChatRow> merged;
        merged.reserve(next.size() + lan.size());
        qsizetype a = 0;
        qsizetype b = 0;
        while (a < next.size() || b < lan.size()) {
            // The test for an exhausted local list comes first, so lan.at(b) is not reached past
            // its end; a cloud list that has run out falls through to the other branch.
            if (b == lan.size() || (a < next.size() && next.at(a).timestamp >= lan.at(b).timestamp))
                merged.append(next.at(a++));
            else
                merged.append(lan.at(b++));
        }
        next = std::move(merged);
    }
    const int before = count();
    // Rows are matched by message id, so a message that is still there counts as the same row,
    // with changed contents at most. Ids therefore have to be unique across both sources.
    syncRows(next, [](const CloudChatRow &r) { return r.msgId; });
    if (count() != before)
        emit countChanged();
}

QVariant CloudChatModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index past the end as well as an invalid one, for which QML gets an
    // undefined value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CloudChatRow &r = m_rows.at(index.row());
    switch (role) {
    case MsgIdRole: return r.msgId;
    case MsgTypeRole: return r.msgType;
    case SourceTypeRole: return r.sourceType;
    case TextRole: return r.text;
    case TimestampRole: return r.timestamp;
    case SenderDeviceIdRole: return r.senderDeviceId;
    // Worked out on reading instead of stored in the row, so it follows the device's current id.
    case IsMineRole: return r.senderDeviceId == m_container.read(ownDeviceProvider).state().did.value_or(QString());
    case StatusRole: return int(r.status);
    case FilesRole: return QVariant::fromValue(r.files);
    case KindRole: return int(r.msgType == 0 ? MessageKind::Text : MessageKind::File);
    case IsRemoteRole: return r.sourceType == 0;
    case SourceTextRole: return r.sourceType == 1 ? QStringLiteral("局域网") : QStringLiteral("广域网");
    case CanDownloadAllRole:
        // Files of the cloud this device receives; its own uploads it has.
        return r.sourceType != 1 &&
            std::any_of(r.files.cbegin(), r.files.cend(), [](const CloudChatFile &f) { return !f.isUpload; });
    case CanRetryRole: return r.status == MessageStatus::Failed;
    case IsSendingRole: return r.status == MessageStatus::Sending;
    // Empty for a failed message without a reason; the status role alone tells of the failure
    // then.
    case StatusTextRole: return r.failure.isEmpty() ? QString() : QStringLiteral("发送失败：") + r.failure;
    case HiddenNoteRole: return r.hiddenNote;
    case IsLanRole: return r.lanItem.has_value();
    case OriginTextRole: return r.originText;
    default: return {};
    }
}

QHash<int, QByteArray> CloudChatModel::roleNames() const
{
    // These names are what QML delegates bind to, so renaming one here breaks them without an
    // error at build time.
    return {{MsgIdRole, "msgId"},
            {MsgTypeRole, "msgType"},
            {SourceTypeRole, "sourceType"},
            {TextRole, "text"},
            {TimestampRole, "timestamp"},
            {SenderDeviceIdRole, "senderDeviceId"},
            {IsMineRole, "isMine"},
            {StatusRole, "status"},
            {FilesRole, "files"},
            {KindRole, "kind"},
            {IsRemoteRole, "isRemote"},
            {SourceTextRole, "sourceText"},
            {CanDownloadAllRole, "canDownloadAll"},
            {CanRetryRole, "canRetry"},
            {IsSendingRole, "isSending"},
            {StatusTextRole, "statusText"},
            {HiddenNoteRole, "hiddenNote"},
            {IsLanRole, "isLan"},
            {OriginTextRole, "originText"}};
}

void CloudChatModel::refresh()
{
    if (m_messages)
        m_messages->refreshCloudMsgList(m_key);
}

void CloudChatModel::loadMore()
{
    // Pages the cloud messages only; older local-network ones come through loadOlderLan().
    if (m_messages)
        m_messages->loadMoreCloudMsgList(m_key);
}

// Milliseconds between a row and the next older one, which has the higher index: 10:05:00 above
// 10:00:00 gives 300000. The oldest row and a row out of range give infinity, so a test for a
// large gap succeeds there.
double CloudChatModel::gapToOlder(int row) const
{
    if (row < 0 || row + 1 >= m_rows.size())
        return std::numeric_limits<double>::infinity();
    return double(m_rows.at(row + 1).timestamp.msecsTo(m_rows.at(row).timestamp));
}

bool CloudChatModel::downloadFile(const QString &fileId) { return m_files && m_files->downloadFile(fileId); }

void CloudChatModel::deleteMessage(const QString &msgId)
{
    if (!m_messages)
        return;
    // Only a cloud message (source 0) is deleted on the cloud first; the record
    // of a local-network exchange lives on this device alone.
    const CloudChatRow *row = rowOf(msgId);
    // A local item is removed through the timelines and must return here, since the account's
    // message list does not hold it. The row disappears once the provider reports the change; a
    // failure is logged and leaves it in place.
    if (row && row->lanItem) {
        if (m_timelines)
            m_timelines->removeMessage(msgId, false).onFailed(this, [](const std::exception &e) {
                log.warning(QStringLiteral("Deleting a message failed"), QString::fromUtf8(e.what()));
            });
        return;
    }
    // An id that is not in the list is treated as a cloud message. An account message with source
    // 1 passes false and so skips the cloud.
    m_messages->deleteMsg(!row || row->sourceType == 0, msgId);
}

// Searches linearly and returns a pointer into m_rows, or null. The next sync() may invalidate it,
// so use it at once and do not keep it.
const CloudChatRow *CloudChatModel::rowOf(const QString &msgId) const
{
    const auto row =
        std::find_if(m_rows.cbegin(), m_rows.cend(), [&](const CloudChatRow &r) { return r.msgId == msgId; });
    return row == m_rows.cend() ? nullptr : &*row;
}

QList<CloudChatFile> CloudChatModel::filesOf(const QString &msgId) const
{
    const CloudChatRow *row = rowOf(msgId);
    // Returns a copy, so the caller's list survives a rebuild of the rows.
    return row ? row->files : QList<CloudChatFile>();
}

QList<MediaEntry> CloudChatModel::mediaEntries(const QString &msgId) const
{
    QList<MediaEntry> entries;
    for (const CloudChatFile &file : filesOf(msgId)) {
        if (!file.isMedia)
            continue;
        // The stored path is resolved to its place on this device, as sync() does for its
        // existence test. A file without a path keeps its entry with an empty one, so the
        // gallery's order matches the message's media files.
        entries.append(MediaEntry{file.fileId, file.localPath.isEmpty() ? QString() : getIMFileLocation(file.localPath),
                                  file.fileName, cloudFileTypeOf(file.fileType) == CloudFileType::Video});
    }
    return entries;
}

} // namespace kvr
