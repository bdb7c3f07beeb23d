#pragma once

#include "drive/filemanager/file_manager_entry.h"
#include "home/common/menu_entry.h"

#include <QAbstractListModel>
#include <QVariantList>

namespace kvr {

class Container;
class FileManagerHandler;

// The narrowing of the file list that the tab offers: by source, name, size
// and type. Values are the names the screens use ("all", ...).
struct FileManagerFilter {
    QString source = QStringLiteral("all"); // all, localNetwork, cloudDisk, cloudAssistant
    QString search;                         // trimmed, compared in lower case
    QString size = QStringLiteral("all");   // all, small (≤ 500 MiB), medium (≤ 2 GiB), large
    QString type = QStringLiteral("all");   // all, images, videos, apks, documents, others

    // The positions in `all` of the entries that pass, in list order.
    // `lowerNames` holds each entry's name in lower case.
    QList<int> apply(const QList<FileManagerEntry> &all, const QStringList &lowerNames) const;

    bool operator==(const FileManagerFilter &) const = default;
};

// The file manager tab's rows (QML singleton `FileManager`, import
// Qinghedu): the file manager's list filtered and shown twenty rows a
// page, more pages as the view asks for them. Every filter change starts
// again at the first page. The list model changes row by row, so a removed
// file keeps the view where it was.
class FileManagerListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceFilter READ sourceFilter WRITE setSourceFilter NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
    Q_PROPERTY(QString sizeType READ sizeType WRITE setSizeType NOTIFY filterChanged)
    Q_PROPERTY(QString typeTab READ typeTab WRITE setTypeTab NOTIFY filterChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY shownChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY shownChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY shownChanged)
    Q_PROPERTY(QString totalSizeText READ totalSizeText NOTIFY totalSizeChanged)
public:
    static constexpr int kPageSize = 20;

    enum Role {
        FileNameRole = Qt::UserRole + 1,
        FilePathRole,
        FileTypeRole,
        FileSizeRole,
        SizeTextRole,
        TimeTextRole,
        SourceRole,
        DisplayPathRole,
        IsMediaRole,
        DetailTextRole, // the kind's Chinese name, the size and the time: "图片 · 1.5 KB · 2025-05-01 09:03"
    };

    explicit FileManagerListModel(Container &container, QObject *parent = nullptr);
    ~FileManagerListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString sourceFilter() const { return m_filter.source; }
    void setSourceFilter(const QString &value);
    QString searchText() const { return m_filter.search; }
    // Takes the input with leading and trailing blanks removed.
    void setSearchText(const QString &value);
    QString sizeType() const { return m_filter.size; }
    void setSizeType(const QString &value);
    QString typeTab() const { return m_filter.type; }
    void setTypeTab(const QString &value);
    bool noMore() const { return m_noMore; }
    int currentPage() const { return m_currentPage; }
    // "共 " and the file manager's total size.
    QString totalSizeText() const;

    // Starts rebuilding the file manager's list (the tab was selected).
    Q_INVOKABLE void refresh();
    // Shows the next page of the filtered entries.
    Q_INVOKABLE void loadMore();
    // The shown entry of a row.
    const FileManagerEntry &entryAt(int row) const { return m_shown.at(row); }
    // Opens the gallery of every image and video of the file manager at the row's file.
    Q_INVOKABLE void openGallery(int row);
    // The entries of the row's menu, and running one of them.
    Q_INVOKABLE QList<kvr::MenuEntry> menuItems(int row) const;
    Q_INVOKABLE void triggerMenu(int row, const QString &id);

    // The folder of a path as a row shows it, the home folder written "~".
    static QString displayPath(const QString &path);

signals:
    void filterChanged();
    void shownChanged();
    void totalSizeChanged();
    // The list grew or a filter changed: the view goes back to its top.
    void scrollToTop();

private:
    void onListChanged();
    void filterChangedTo(const FileManagerFilter &next);
    void setFilterField(QString FileManagerFilter::*field, const QString &value);
    void updateCurrentList(bool resetScroll);
    void showFirst(const QList<int> &filtered, int end);

    Container &m_container;
    FileManagerHandler *m_handler;
    FileManagerFilter m_filter;
    QList<FileManagerEntry> m_all;
    QStringList m_lowerNames;
    QList<FileManagerEntry> m_shown;
    qsizetype m_lastTotal = 0;
    int m_currentPage = 0;
    bool m_noMore = false;
    bool m_isUpdating = false;
};

} // namespace kvr
