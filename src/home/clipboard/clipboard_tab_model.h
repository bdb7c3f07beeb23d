#pragma once

#include "home/common/row_list_model.h"
#include "nearby/clipboard/clipboard_content.h"

namespace kvr {

class Container;

// The clipboard tab's list (QML singleton `ClipboardHistory`, import
// Qinghedu): the newest entries of the clipboard history, 30 at first
// and 30 more on each loadMore(). A change of the history's length starts
// again from the first page; one that adds entries also asks the view to
// scroll to the top. No operation throws into QML.
class ClipboardTabModel : public RowListModel<ClipboardContent> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool allShown READ allShown NOTIFY countChanged)
public:
    static constexpr int pageSize = 30;
    static constexpr int longestShownText = 500;

    enum Role { IdRole = Qt::UserRole + 1, TimeRole, SenderRole, TextRole, LongRole };

    explicit ClipboardTabModel(Container &container, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    bool allShown() const { return m_allShown; }

    // Loads the history from the table (the tab's start).
    Q_INVOKABLE void start();
    // Shows the next page.
    Q_INVOKABLE void loadMore();
    // The entry's whole text.
    Q_INVOKABLE QString fullText(int row) const;
    // Copies the entry's text to the clipboard as a copy of this device's
    // own (it is synced like any other), then "复制成功！".
    Q_INVOKABLE void copy(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void clear();

    // The text cut after 500 characters, then "...".
    static QString maxContent(const QString &text);
    // "2025年5月1日星期四 10:00".
    static QString timeText(const QDateTime &time);

signals:
    void countChanged();
    void scrollToTop();

private:
    void historyChanged();
    void show(qsizetype shown);

    Container &m_container;
    bool m_started = false;
    qsizetype m_seen = 0;
    int m_page = 0;
    bool m_allShown = false;
};

// Makes the clipboard tab's model (QML singleton `ClipboardHistory`) as a child
// of the container; app/startup/qml_types.h declares them for QML.
void createClipboardSingletons(Container &container);

} // namespace kvr
