#pragma once

#include "home/common/gadget_row_model.h"
#include "home/outbox/outbox_entry.h"
#include "model/nearby/device.h"

#include <QObject>
#include <QUrl>
#include <QList>

namespace kvr {

class Container;

// The outbox as its page and card show it, and what they do with it (QML
// singleton `Outbox`, import Qinghedu). Every operation reports its own
// failures (log and toast); none throws into QML.
class OutboxOperations : public QObject {
    Q_OBJECT
    // The entries in outbox order.
    Q_PROPERTY(QList<kvr::OutboxEntry> entries READ entries NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The same entries as a list model, changed row by row: each field is a
    // role, and `entry` is the whole entry.
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(QString totalSizeText READ totalSizeText NOTIFY changed)
public:
    explicit OutboxOperations(Container &container, QObject *parent = nullptr);

    const QList<OutboxEntry> &entries() const { return m_model->rows(); }
    int count() const { return m_model->count(); }
    QAbstractItemModel *model() const { return m_model; }
    QString totalSizeText() const { return m_totalSizeText; }

    // Removes the entry (and every entry with its path); not awaited.
    Q_INVOKABLE void removeAt(int index);
    Q_INVOKABLE void reset();
    // Asks for the new text of a text entry; a confirmed text replaces the
    // entry by a new text entry in front of the outbox.
    Q_INVOKABLE void editText(int index);
    // Offers the whole outbox to the device; an empty outbox
    // shows the no-files notice instead. Answers the send session's id, or an
    // empty text when nothing was sent.
    Q_INVOKABLE QString sendTo(const kvr::Device &device);

signals:
    void changed();

private:
    void refresh();
    Container &m_container;
    GadgetRowModel<OutboxEntry> *m_model = nullptr;
    QString m_totalSizeText;
};

} // namespace kvr
