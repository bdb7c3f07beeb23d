/*
 * Keeps the clipboard history in two places, the table behind m_dao and the published list, and
 * writes the table first. The list changes only in the continuation of a database call that
 * succeeded, so a failed call leaves it as it was. build() creates m_dao and must run before the
 * other methods.
 */
#include "nearby/clipboard/clipboard_history_notifier.h"

#include "core/logging/logger.h"
#include "database/daos/clipboard_dao.h"
#include "database/database_holder.h"

namespace kvr {

static const Logger log("clipboardHistoryProvider");

// Both are defined here because unique_ptr needs the complete ClipboardDao type to delete it.
ClipboardHistoryNotifier::ClipboardHistoryNotifier() = default;
ClipboardHistoryNotifier::~ClipboardHistoryNotifier() = default;

QList<ClipboardContent> ClipboardHistoryNotifier::build()
{
    // The list starts empty; stored rows appear after initHistory().
    m_dao = std::make_unique<ClipboardDao>(DatabaseHolder::get());
    return {};
}

QFuture<void> ClipboardHistoryNotifier::initHistory()
{
    return m_dao->getList().then(this, [this](const QList<ClipboardContentTbData> &rows) {
        QList<ClipboardContent> list;
        list.reserve(rows.size());
        for (const ClipboardContentTbData &r : rows)
            list << ClipboardContent{r.id, r.content, r.createTime, r.sender, r.base64Encoded};
        mutateState([&](QList<ClipboardContent> &s) { s = std::move(list); });
    });
}

QFuture<void> ClipboardHistoryNotifier::add(const ClipboardContent &item)
{
    return m_dao
        ->addRecord(ClipboardContentTbCompanion::insert(item.content, item.createTime, item.sender, item.base64Encoded))
        .then(this, [this, item](qint64 id) {
            log.info(QStringLiteral("剪贴板数据保存成功"));
            // The id the caller passed in is ignored: remove() finds items by row id, so the
            // listed copy needs the one the insert returned.
            ClipboardContent stored = item;
            stored.id = id;
            mutateState([&](QList<ClipboardContent> &s) { s.prepend(stored); });
        });
}

QFuture<void> ClipboardHistoryNotifier::remove(qint64 id)
{
    return m_dao->deleteById(id).then(this, [this, id](int) {
        mutateState(
            [id](QList<ClipboardContent> &s) { s.removeIf([id](const ClipboardContent &c) { return c.id == id; }); });
        log.info(QStringLiteral("剪贴板数据删除成功"));
    });
}

QFuture<void> ClipboardHistoryNotifier::clear()
{
    return m_dao->clear().then(this, [this](int) {
        log.info(QStringLiteral("剪贴板数据清除成功"));
        mutateState([](QList<ClipboardContent> &s) { s.clear(); });
    });
}

} // namespace kvr
