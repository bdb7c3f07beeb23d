#pragma once

#include "core/state/container.h"
#include "nearby/clipboard/clipboard_content.h"

#include <QFuture>

#include <memory>

namespace kvr {

class ClipboardDao;

// The clipboard texts received from peers, newest first, as stored in
// clipboard_content_tb (the newest 10000 once loaded).
class ClipboardHistoryNotifier : public Notifier<QList<ClipboardContent>> {
    Q_OBJECT
public:
    ClipboardHistoryNotifier();
    ~ClipboardHistoryNotifier() override;

    // Replaces the list with the table's newest rows.
    QFuture<void> initHistory();
    // Stores the item and lists it first under its new row id.
    QFuture<void> add(const ClipboardContent &item);
    // Deletes the item's row and drops it from the list.
    QFuture<void> remove(qint64 id);
    // Deletes every row and empties the list.
    QFuture<void> clear();

protected:
    QList<ClipboardContent> build() override;

private:
    std::unique_ptr<ClipboardDao> m_dao;
};

inline const NotifierProvider<ClipboardHistoryNotifier> clipboardHistoryProvider{"clipboardHistoryProvider"};

} // namespace kvr
