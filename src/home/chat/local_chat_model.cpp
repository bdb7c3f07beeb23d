/*
 * Presents a window onto one conversation's timeline as list rows, newest first. Choosing a
 * conversation, a change reported by the provider and loading more all lead to sync(), which
 * copies the first m_shown items into m_rows and lets the base class announce the differences.
 * data() then derives each role from those rows on demand. The key and the window size are also
 * told to the provider through setShown, so the two sides have to be changed together.
 */
#include "home/chat/local_chat_model.h"

#include "core/i18n/translations.h"
#include "core/state/container.h"
#include "home/progress/file_size_text.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/nearby_devices_notifier.h"

#include <QLocale>

namespace kvr {

LocalChatModel::LocalChatModel(QObject *parent) : LocalChatModel(Container::global(), parent) {}

// The provider is held in a QPointer because it can be destroyed before the model; hence the null
// checks throughout. No rows are built until a key is set.
LocalChatModel::LocalChatModel(Container &container, QObject *parent)
    : RowListModel(parent), m_container(container), m_provider(&container.read(unifyMessageProvider))
{
    connect(m_provider, &UnifyMessageProvider::timelinesChanged, this, &LocalChatModel::onTimelinesChanged);
    connect(&container.read(nearbyDevicesProvider), &NotifierBase::stateChanged, this,
            &LocalChatModel::updateUnverifiedNote);
}

// Runs on each change of the nearby list, so it signals only when the text really differs.
void LocalChatModel::updateUnverifiedNote()
{
    const QString note = unprovenPeerNote(m_container, m_key);
    if (note == m_unverifiedNote)
        return;
    m_unverifiedNote = note;
    emit unverifiedNoteChanged();
}

// A count of 0 tells the provider that this conversation is no longer shown here.
LocalChatModel::~LocalChatModel()
{
    if (m_provider)
        m_provider->setShown(m_key, 0);
}

// The reference points into the provider's own list, or to a shared empty one when the provider is
// gone. Copy what must outlive a change of the timeline.
const QList<UnifyMessage> &LocalChatModel::timeline() const
{
    static const QList<UnifyMessage> none;
    return m_provider ? m_provider->timeline(m_key) : none;
}

int LocalChatModel::total() const { return m_provider ? int(m_provider->total(m_key)) : 0; }

void LocalChatModel::setPeerKey(const QString &key)
{
    if (key == m_key)
        return;
    // The old key has to be released before m_key is overwritten, or its count would stay
    // registered.
    if (m_provider)
        m_provider->setShown(m_key, 0);
    m_key = key;
    m_shown = kPageSize;
    if (m_provider)
        m_provider->setShown(m_key, m_shown);
    // Emptying the rows in a reset keeps sync() from matching one conversation's items against
    // another's. peerKeyChanged comes last, when rows and note already belong to the new key.
    beginResetModel();
    m_rows.clear();
    endResetModel();
    sync();
    updateUnverifiedNote();
    emit peerKeyChanged();
}

void LocalChatModel::onTimelinesChanged(const QStringList &keys)
{
    if (keys.contains(m_key))
        sync();
}

void LocalChatModel::loadMore()
{
    // Also guards the provider: without one total() is 0, so hasMore() is false and the unchecked
    // calls below are not reached.
    if (!hasMore())
        return;
    // Counted from the rows, not from m_shown, so repeated calls during a pending read do not add
    // up: with 10 rows each asks for 20.
    m_shown = int(m_rows.size()) + kPageSize;
    m_provider->setShown(m_key, m_shown);
    const qsizetype inMemory = timeline().size();
    // With 10 rows, a total of 45 and 20 items in memory, the rows grow at once. With only 15 in
    // memory, 5 are requested; should that read fail, sync() still shows those 15.
    if (inMemory >= m_shown || inMemory >= total()) {
        sync();
        return;
    }
    // The rest is read from the history; the conversation's change shows it.
    m_provider->loadOlder(m_key, int(m_shown - inMemory)).onFailed(this, [this] { sync(); });
}

void LocalChatModel::sync()
{
    const QList<UnifyMessage> &all = timeline();
    const qsizetype n = std::min<qsizetype>(m_shown, all.size());
    const QList<UnifyMessage> next = all.mid(0, n);
    // Set before the rows change, because a view may ask for the last row's header as soon as it
    // hears of them. With 25 items and 10 shown, this is the time of item 10, the first one left
    // out.
    m_olderTime = all.size() > n ? std::optional<QDateTime>(all.at(n).getTimestamp()) : std::nullopt;

    // Rows are matched by message id, so an item that only changed its content remains the same
    // row.
    syncRows(next, [](const UnifyMessage &m) { return m.getId(); });
    // Texts loaded from the table hold their start only: the rows shown get
    // their whole texts (they come as changed rows).
    QStringList partial;
    for (const UnifyMessage &m : next)
        if (m.partialText)
            partial << m.getId();
    if (!partial.isEmpty() && m_provider)
        m_provider->loadWholeTexts(m_key, partial);
    // A row's date header and grouping follow its older neighbour.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {DateHeaderRole, GroupedRole});
    emit countChanged(); // the total may change while the shown rows do not
}

// QML delegates bind to these names as plain strings, so renaming one breaks them without a
// compile error.
QHash<int, QByteArray> LocalChatModel::roleNames() const
{
    return {{IdRole, "messageId"},
            {IsSenderRole, "isSender"},
            {KindRole, "kind"},
            {TextRole, "text"},
            {FileNameRole, "fileName"},
            {FilePathRole, "filePath"},
            {FileTypeRole, "fileType"},
            {SizeTextRole, "sizeText"},
            {IsApkRole, "isApk"},
            {SavedToGalleryRole, "savedToGallery"},
            {StatusRole, "status"},
            {TimestampRole, "timestamp"},
            {DateHeaderRole, "dateHeader"},
            {GroupedRole, "grouped"},
            {CanRetryRole, "canRetry"},
            {IsSendingRole, "isSending"},
            {StatusTextRole, "statusText"},
            {OpensAsTextRole, "opensAsText"},
            {OriginTextRole, "originText"}};
}

// Goes by calendar day and year, not by elapsed time: a message from 31 December read on 1 January
// gets the long form with the year.
QString LocalChatModel::dateHeaderText(const QDateTime &time, const QDateTime &now)
{
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QDate day = time.date();
    if (day == now.date())
        return zh.toString(time, QStringLiteral("HH:mm"));
    if (day.year() == now.date().year())
        return zh.toString(time, QStringLiteral("M月d日 HH:mm"));
    return zh.toString(time, QStringLiteral("yyyy年M月d日 HH:mm"));
}

bool LocalChatModel::isOwn(const UnifyMessage &m) const { return m_provider && m.user.id == m_provider->ownUser().id; }

// Texts are settled first, so the file type tests see only files; whatever is neither video nor
// image falls through to File.
MessageKind::Value LocalChatModel::kindOf(const UnifyMessage &m)
{
    if (m.directMessage)
        return MessageKind::Text;
    if (m.isVideo())
        return MessageKind::Video;
    if (m.isImage())
        return MessageKind::Image;
    return MessageKind::File;
}

// Should both addresses be set, the sender's wins.
QString LocalChatModel::originText(const UnifyMessage &m)
{
    if (!m.unprovenFrom.isEmpty())
        return unprovenSenderMark(m.unprovenFrom);
    return m.unprovenTo.isEmpty() ? QString() : unprovenRecipientMark(m.unprovenTo);
}

// sendOutcomeStatus brings a file's outcome onto the same scale as a text's status, so one
// conversion serves both.
MessageStatus::Value LocalChatModel::statusOf(const UnifyMessage &m)
{
    if (m.directMessage)
        return messageStatusOf(m.directMessage->status);
    return m.sendEntry ? messageStatusOf(sendOutcomeStatus(m.sendEntry->result())) : MessageStatus::Sent;
}

QVariant LocalChatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    const UnifyMessage &m = m_rows.at(row);
    // Rows run from new to old, so the older neighbour is the next row. The last row has none and
    // uses the time sync() kept.
    const auto olderTime = [&]() -> std::optional<QDateTime> {
        if (row + 1 < m_rows.size())
            return m_rows.at(row + 1).getTimestamp();
        return m_olderTime;
    };
    switch (role) {
    case IdRole: return m.getId();
    case IsSenderRole: return isOwn(m);
    case KindRole: return int(kindOf(m));
    case TextRole: return m.directMessage ? m.directMessage->data : QString();
    case FileNameRole: return m.getFileName();
    case FilePathRole: return m.getFilePath().value_or(QString());
    case FileTypeRole: return enumName(m.getFileType());
    case SizeTextRole: return m.directMessage ? QString() : readableFileSize(m.getFileSize());
    case IsApkRole: return m.isTargetFileType(FileType::apk);
    case SavedToGalleryRole: return m.receiveEntry && m.receiveEntry->savedToGallery;
    case StatusRole: return int(statusOf(m));
    case CanRetryRole: return isOwn(m) && statusOf(m) == MessageStatus::Failed;
    case IsSendingRole: return isOwn(m) && statusOf(m) == MessageStatus::Sending;
    case StatusTextRole: {
        if (!isOwn(m))
            return QString();
        if (statusOf(m) == MessageStatus::Cancelled)
            return QStringLiteral("已取消");
        // The reason is used only while the status is Failed, so one left from an earlier attempt
        // does not show after a successful resend.
        const QString reason = statusOf(m) == MessageStatus::Failed ? m.failReason : QString();
        return reason.isEmpty() ? QString() : QStringLiteral("发送失败：") + reason;
    }
    case OpensAsTextRole: return m.getFileType() == FileType::text;
    case OriginTextRole: return originText(m);
    case TimestampRole: return m.getTimestamp().toMSecsSinceEpoch();
    case DateHeaderRole: {
        const auto older = olderTime();
        const QDateTime time = m.getTimestamp();
        // A gap of exactly 900000 ms gets no header, 900001 does. An item with nothing older in
        // memory gets one as well.
        if (!older || older->msecsTo(time) > kDateHeaderGapMs)
            return dateHeaderText(time, QDateTime::currentDateTime());
        return QString();
    }
    case GroupedRole: {
        const auto older = olderTime();
        // 59999 ms apart is grouped, 60000 is not; without an older item the answer is false.
        return older && older->msecsTo(m.getTimestamp()) < kGroupGapMs;
    }
    default: return {};
    }
}

// Searches all items in memory, not just the rows shown, and returns a copy the caller may keep.
std::optional<UnifyMessage> LocalChatModel::message(const QString &id) const
{
    for (const UnifyMessage &m : timeline())
        if (m.getId() == id)
            return m;
    return std::nullopt;
}

QList<MediaEntry> LocalChatModel::mediaEntries() const
{
    QList<MediaEntry> entries;
    const QList<UnifyMessage> &all = timeline();
    // The timeline is newest first, so walking it backwards yields oldest first.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->directMessage)
            continue;
        // Relies on an item that is neither a text nor received having a send entry.
        const FileType type = it->receiveEntry ? it->receiveEntry->fileType : it->sendEntry->fileType;
        if (type != FileType::image && type != FileType::video)
            continue;
        // An item without a path stays in the list with an empty one.
        entries.append(
            MediaEntry{it->getId(), it->getFilePath().value_or(QString()), QString(), type == FileType::video});
    }
    return entries;
}

} // namespace kvr
