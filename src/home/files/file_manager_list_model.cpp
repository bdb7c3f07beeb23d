/*
 * Presents the file manager's entries as a filtered, paged list model. The notifier's list is
 * copied into m_all with lower-case names beside it; the filter yields positions in that copy, and
 * the first pages of them become m_shown, which is what the view and the row methods read. Changes
 * of the list, the filter or the page all meet in showFirst, which turns the difference into row
 * removals and insertions. m_isUpdating keeps an update from starting inside another one. Menu
 * clicks are handed to the row handler.
 */
#include "home/files/file_manager_list_model.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/state/container.h"
#include "drive/filemanager/file_manager_provider_notifier.h"
#include "home/files/file_manager_handler.h"
#include "home/media/media_entry.h"
#include "home/progress/file_size_text.h"

#include <QFileInfo>

namespace kvr {

static const Logger log("FileManagerTab");

namespace {

// 500 × 1024 × 1024 bytes.
constexpr qint64 kSmallLimit = 524288000;   // 500 MiB
// One more than a signed 32-bit integer holds, hence qint64 for sizes.
constexpr qint64 kMediumLimit = 2147483648; // 2 GiB

// The ranges meet without gap or overlap: 524288000 bytes is still small, 524288001 is medium, and
// 2147483648 is the last medium size. A name not listed here lets every size pass.
bool passesSize(const QString &size, qint64 bytes)
{
    if (size == QLatin1String("small"))
        return bytes <= kSmallLimit;
    if (size == QLatin1String("medium"))
        return bytes > kSmallLimit && bytes <= kMediumLimit;
    if (size == QLatin1String("large"))
        return bytes > kMediumLimit;
    return true;
}

// A name not listed here lets every type pass.
bool passesType(const QString &tab, FileType type)
{
    if (tab == QLatin1String("images"))
        return type == FileType::image;
    if (tab == QLatin1String("videos"))
        return type == FileType::video;
    if (tab == QLatin1String("apks"))
        return type == FileType::apk;
    if (tab == QLatin1String("documents"))
        return type == FileType::pdf;
    // Takes what the other tabs leave, minus text, so text files show under "all" only.
    if (tab == QLatin1String("others"))
        return type != FileType::image && type != FileType::video && type != FileType::apk && type != FileType::pdf &&
            type != FileType::text;
    return true;
}

// The kind of a file as the rows name it, in the words of the type tabs.
QString typeName(FileType type)
{
    switch (type) {
    case FileType::image: return QStringLiteral("图片");
    case FileType::video: return QStringLiteral("视频");
    case FileType::pdf: return QStringLiteral("文档");
    case FileType::text: return QStringLiteral("文本");
    case FileType::apk: return QStringLiteral("安装包");
    // No default label: these two are named so that a compiler can warn when a new type is left
    // out.
    case FileType::other:
    case FileType::direct: break;
    }
    return QStringLiteral("其他");
}

// An empty result means no narrowing by source.
std::optional<FileManagerEntrySource> sourceOf(const QString &name)
{
    if (name == QLatin1String("all"))
        return std::nullopt;
    return enumFromName<FileManagerEntrySource>(name);
}

QString timeText(const FileManagerEntry &e)
{
    return e.timestamp().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// `lowerNames` must run parallel to `all`, entry for entry, since one index reads both. The result
// holds positions, not copies, so it is valid only as long as `all` is unchanged.
QList<int> FileManagerFilter::apply(const QList<FileManagerEntry> &all, const QStringList &lowerNames) const
{
    const auto wantedSource = sourceOf(source);
    const QString needle = search.toLower();
    // Decided once before the loop, so the usual "all" costs no string comparisons per entry.
    const bool anySize = size == QLatin1String("all");
    const bool anyType = type == QLatin1String("all");
    QList<int> kept;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const FileManagerEntry &e = all[i];
        if (wantedSource && e.source() != *wantedSource)
            continue;
        if (!needle.isEmpty() && !lowerNames[i].contains(needle))
            continue;
        if (!anySize && !passesSize(size, e.fileSize()))
            continue;
        if (!anyType && !passesType(type, e.fileType()))
            continue;
        kept.append(int(i));
    }
    return kept;
}

// The handler is a child of the model and goes with it.
FileManagerListModel::FileManagerListModel(Container &container, QObject *parent)
    : QAbstractListModel(parent), m_container(container), m_handler(new FileManagerHandler(container, this))
{
    auto &files = m_container.read(fileManagerProvider);
    connect(&files, &NotifierBase::stateChanged, this, &FileManagerListModel::onListChanged);
    // The signal tells only of later changes, so the list that already exists is taken over by
    // hand.
    onListChanged();
}

FileManagerListModel::~FileManagerListModel() = default;

int FileManagerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant FileManagerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const FileManagerEntry &e = m_shown[index.row()];
    switch (role) {
    case FileNameRole: return e.fileName();
    case FilePathRole: return e.filePath();
    case FileTypeRole: return enumName(e.fileType());
    case FileSizeRole: return e.fileSize();
    case SizeTextRole: return readableFileSize(e.fileSize());
    case TimeTextRole: return timeText(e);
    case DetailTextRole:
        return typeName(e.fileType()) + QStringLiteral(" · ") + readableFileSize(e.fileSize()) + QStringLiteral(" · ") +
            timeText(e);
    case SourceRole: return enumName(e.source());
    case DisplayPathRole: return displayPath(e.filePath());
    case IsMediaRole: return e.isMedia();
    default: return {};
    }
}

QHash<int, QByteArray> FileManagerListModel::roleNames() const
{
    // These names are what QML delegates bind to, so renaming one breaks them without a compile
    // error.
    return {{FileNameRole, "fileName"},    {FilePathRole, "filePath"},       {FileTypeRole, "fileType"},
            {FileSizeRole, "fileSize"},    {SizeTextRole, "sizeText"},       {TimeTextRole, "timeText"},
            {SourceRole, "source"},        {DisplayPathRole, "displayPath"}, {IsMediaRole, "isMedia"},
            {DetailTextRole, "detailText"}};
}

// The total covers the file manager's whole list, whatever filter is set.
QString FileManagerListModel::totalSizeText() const
{
    return QStringLiteral("共 ") + readableFileSize(m_container.read(fileManagerProvider).totalSize());
}

// m_all and m_lowerNames are replaced together, as the filter relies on their equal order. The
// page stays as it is, so a reader three pages down still has three pages after a change.
void FileManagerListModel::onListChanged()
{
    m_all = m_container.read(fileManagerProvider).state();
    m_lowerNames.clear();
    m_lowerNames.reserve(m_all.size());
    for (const FileManagerEntry &e : m_all)
        m_lowerNames.append(e.fileName().toLower());
    emit totalSizeChanged();
    // Only a change of the number of files rebuilds the rows; growth of a
    // list already shown goes back to the top, a shrink keeps the place.
    if (m_all.size() != m_lastTotal) {
        // The first fill doesn't scroll: 0 to 30 entries gives false, 30 to 31 gives true, 31 to
        // 30 gives false.
        const bool resetScroll = m_lastTotal != 0 && m_lastTotal < m_all.size();
        m_lastTotal = m_all.size();
        updateCurrentList(resetScroll);
    }
}

// Setting the value already in force returns early, so it neither loses the reached page nor sends
// the view to its top.
void FileManagerListModel::filterChangedTo(const FileManagerFilter &next)
{
    if (next == m_filter)
        return;
    m_filter = next;
    // Page and end mark belong to the old result and must be reset before the rows are rebuilt,
    // which computes the end from m_currentPage.
    m_currentPage = 0;
    m_noMore = false;
    emit filterChanged();
    updateCurrentList(true);
}

// The member pointer picks the one field to change in a copy, so all four setters share the
// comparison and reset in filterChangedTo.
void FileManagerListModel::setFilterField(QString FileManagerFilter::*field, const QString &value)
{
    auto next = m_filter;
    next.*field = value;
    filterChangedTo(next);
}

void FileManagerListModel::setSourceFilter(const QString &value) { setFilterField(&FileManagerFilter::source, value); }
void FileManagerListModel::setSearchText(const QString &value)
{
    // Trimming first means a search of blanks equals an empty one and filters nothing.
    setFilterField(&FileManagerFilter::search, value.trimmed());
}
void FileManagerListModel::setSizeType(const QString &value) { setFilterField(&FileManagerFilter::size, value); }
void FileManagerListModel::setTypeTab(const QString &value) { setFilterField(&FileManagerFilter::type, value); }

void FileManagerListModel::updateCurrentList(bool resetScroll)
{
    if (m_isUpdating)
        return;
    // Set before scrollToTop is emitted: a view that answers the signal by asking for more rows is
    // turned away by loadMore.
    m_isUpdating = true;
    // To the top first, so that the shorter list does not find its end in view.
    if (resetScroll)
        emit scrollToTop();
    const QList<int> filtered = m_filter.apply(m_all, m_lowerNames);
    showFirst(filtered, std::min<int>(int(filtered.size()), (m_currentPage + 1) * kPageSize));
    m_isUpdating = false;
}

// Adds a page by showing a longer beginning of the result. With 45 matches the ends are 20, 40,
// then min(45, 60) = 45, where m_noMore becomes true and further calls return at once.
void FileManagerListModel::loadMore()
{
    if (m_isUpdating || m_noMore)
        return;
    m_isUpdating = true;
    try {
        const QList<int> filtered = m_filter.apply(m_all, m_lowerNames);
        ++m_currentPage;
        showFirst(filtered, std::min<int>(int(filtered.size()), (m_currentPage + 1) * kPageSize));
    } catch (const std::exception &e) {
        // Caught here so that the flag below is cleared again; left set, it would block every
        // later update.
        log.info(QStringLiteral("loadMore 出现异常：") + QString::fromUtf8(e.what()));
    }
    m_isUpdating = false;
}

// Makes the first `end` filtered entries the shown rows. `end` must not exceed the size of
// `filtered`, which both callers ensure with std::min.
void FileManagerListModel::showFirst(const QList<int> &filtered, int end)
{
    QList<FileManagerEntry> next;
    next.reserve(end);
    for (int i = 0; i < end; ++i)
        next.append(m_all[filtered[i]]);
    m_noMore = end >= filtered.size();

    // Only the rows that differ change: the common head and tail stay.
    const qsizetype oldSize = m_shown.size();
    qsizetype head = 0;
    while (head < oldSize && head < next.size() && m_shown[head] == next[head])
        ++head;
    // The tail is counted only in what the head left over, so no row is counted twice: from [A, A]
    // to [A] the head is 1, the tail 0, and row 1 goes. From [A, B, C, D] to [A, C, D] the head is
    // 1 and the tail 2, so only B is removed.
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < next.size() - head &&
           m_shown[oldSize - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    const qsizetype removedEnd = oldSize - tail;      // old rows [head, removedEnd) go
    const qsizetype insertedEnd = next.size() - tail; // new rows [head, insertedEnd) come
    // The begin call takes an inclusive last row, hence the minus one, and an empty range must be
    // skipped. m_shown may change only between the begin and end calls.
    if (removedEnd > head) {
        beginRemoveRows({}, int(head), int(removedEnd - 1));
        m_shown.remove(head, removedEnd - head);
        endRemoveRows();
    }
    // After the removal the kept tail starts at `head`, so inserting in ascending order puts each
    // new row at its final position.
    if (insertedEnd > head) {
        beginInsertRows({}, int(head), int(insertedEnd - 1));
        for (qsizetype i = head; i < insertedEnd; ++i)
            m_shown.insert(i, next[i]);
        endInsertRows();
    }
    // Sent even if no row changed, because noMore and currentPage announce their changes through
    // it too.
    emit shownChanged();
}

void FileManagerListModel::refresh()
{
    m_container.read(fileManagerProvider).refreshData().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Refreshing the file list failed"), QString::fromUtf8(e.what()));
    });
}

// The row only picks the starting picture; the entries come from the whole file manager, so
// filters and paging don't limit what the gallery can browse.
void FileManagerListModel::openGallery(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    const QString path = m_shown[row].filePath();
    QList<MediaEntry> entries;
    for (const FileManagerEntry &e : m_container.read(fileManagerProvider).getMediaEntries())
        entries.append(MediaEntry{e.filePath(), e.filePath(), e.fileName(), e.fileType() == FileType::video});
    // startId is the row's path, the same value each media entry carries in its first field.
    m_container.read(navigatorProvider)
        .push(QStringLiteral("MediaGalleryPage"),
              {{QStringLiteral("entries"), QVariant::fromValue(entries)}, {QStringLiteral("startId"), path}});
}

// The row number comes from QML and may be out of date after the list shrank, so one out of range
// gives an empty menu.
QList<MenuEntry> FileManagerListModel::menuItems(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    return FileManagerHandler::createMenuItems(m_shown[row]);
}

void FileManagerListModel::triggerMenu(int row, const QString &id)
{
    if (row < 0 || row >= m_shown.size())
        return;
    m_handler->run(id, m_shown[row]);
}

// With a home of /home/u, the path /home/u/Downloads/a.txt becomes ~/Downloads; the file name is
// dropped because the row shows it separately.
QString FileManagerListModel::displayPath(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    QString home = qEnvironmentVariable("HOME");
    // HOME is commonly unset on Windows, where USERPROFILE names the user's folder. With neither
    // set the folder is returned in full.
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    if (!home.isEmpty() && folder.startsWith(home))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

} // namespace kvr
