/*
 * Shows the clipboard history page by page to QML. The history notifier owns the entries, and this
 * model holds only a copy of its first rows, cut by show(). start() must come first: it connects
 * to the notifier, and loadMore() does nothing before it. Afterwards each state change passes
 * through historyChanged(), which goes back to the first page when the length differs, while
 * loadMore() widens the cut. Removing and clearing act on the history, and the rows follow from
 * its state change.
 */
#include "home/clipboard/clipboard_tab_model.h"

#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"
#include "nearby/clipboard/clipboard_history_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"

#include <QLocale>
#include <QQmlEngine>

namespace kvr {

static const Logger log("ClipboardTab");

namespace {

QString textOf(const ClipboardContent &item)
{
    // Content that cannot be decoded is shown as stored; catching here keeps the error from
    // leaving data() or fullText() into QML.
    try {
        return item.realContent();
    } catch (const Error &e) {
        log.warning(QStringLiteral("An entry is not valid Base64"), e.message());
        return item.content;
    }
}

} // namespace

ClipboardTabModel::ClipboardTabModel(Container &container, QObject *parent)
    : RowListModel<ClipboardContent>(parent), m_container(container)
{}

QHash<int, QByteArray> ClipboardTabModel::roleNames() const
{
    return {
        {IdRole, "itemId"}, {TimeRole, "timeText"}, {SenderRole, "sender"}, {TextRole, "text"}, {LongRole, "isLong"}};
}

QVariant ClipboardTabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ClipboardContent &item = m_rows.at(index.row());
    switch (role) {
    case IdRole: return item.id;
    case TimeRole: return timeText(item.createTime);
    case SenderRole: return item.sender;
    case TextRole: return maxContent(textOf(item));
    // Measured on the decoded text, as maxContent does, so a row is long exactly when its text was
    // cut: 500 characters are shown whole, 501 become 500 and "...".
    case LongRole: return textOf(item).size() > longestShownText;
    default: return {};
    }
}

QString ClipboardTabModel::maxContent(const QString &text)
{
    return text.size() <= longestShownText ? text : text.left(longestShownText) + QStringLiteral("...");
}

QString ClipboardTabModel::timeText(const QDateTime &time)
{
    // The locale is fixed so that the weekday is written in Chinese whatever the system language.
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(time.toLocalTime(), QStringLiteral("yyyy年M月d日dddd HH:mm"));
}

void ClipboardTabModel::start()
{
    auto &history = m_container.read(clipboardHistoryProvider);
    // A second start() must not connect again, or each change would be handled twice. The direct
    // call shows entries the history already holds, for which no signal will come.
    if (!m_started) {
        m_started = true;
        connect(&history, &NotifierBase::stateChanged, this, &ClipboardTabModel::historyChanged);
        historyChanged();
    }
    history.initHistory().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Loading the clipboard history failed"), QString::fromUtf8(e.what()));
    });
}

void ClipboardTabModel::historyChanged()
{
    const qsizetype length = m_container.read(clipboardHistoryProvider).state().size();
    if (length == m_seen)
        return;
    // The first fill is not an addition: going from 0 to 12 entries does not scroll, 12 to 13
    // does, and 13 to 12 only returns to the first page.
    const bool added = m_seen != 0 && m_seen < length;
    m_seen = length;
    m_page = 0;
    show(pageSize);
    if (added)
        emit scrollToTop();
}

void ClipboardTabModel::loadMore()
{
    if (!m_started || m_allShown)
        return;
    // Keeps the length in step with the state this page is cut from, so a later notice with the
    // same length does not throw the reader back to page one.
    m_seen = m_container.read(clipboardHistoryProvider).state().size();
    ++m_page;
    // Pages count from 0. With 70 entries the first page shows 30, the next call asks for 60, and
    // the one after asks for 90, gets 70 and sets m_allShown.
    show(qsizetype(m_page + 1) * pageSize);
}

void ClipboardTabModel::show(qsizetype shown)
{
    const QList<ClipboardContent> &history = m_container.read(clipboardHistoryProvider).state();
    const bool all = shown >= history.size();
    syncRows(history.mid(0, std::min(shown, history.size())),
             [](const ClipboardContent &item) { return QString::number(item.id); });
    // Set before the signal, which also announces allShown.
    m_allShown = all;
    emit countChanged();
}

QString ClipboardTabModel::fullText(int row) const
{
    return row >= 0 && row < m_rows.size() ? textOf(m_rows.at(row)) : QString();
}

void ClipboardTabModel::copy(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_container.read(clipboardNotifier).copy(textOf(m_rows.at(row)), true);
    showToast(QStringLiteral("复制成功！"));
}

void ClipboardTabModel::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_container.read(clipboardHistoryProvider).remove(m_rows.at(row).id).onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Deleting a clipboard entry failed"), QString::fromUtf8(e.what()));
    });
}

void ClipboardTabModel::clear()
{
    m_container.read(clipboardHistoryProvider).clear().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Clearing the clipboard history failed"), QString::fromUtf8(e.what()));
    });
}

void createClipboardSingletons(Container &container) { new ClipboardTabModel(container, &container); }

} // namespace kvr
