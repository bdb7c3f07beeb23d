#pragma once

#include "cloud/api/resp.h"
#include "core/state/container.h"
#include "core/state/notifier.h"
#include "model/drive/pan_local_entity.h"

#include <QVariant>

namespace kvr {

// The progress of one drive transfer; `result` arrives once, from its worker
// (or from a cancel while it waited in the queue).
struct PanFileState {
    PanLocalEntity entity;
    double percent = 0;
    bool isUpload = true;
    std::optional<Resp> result;

    bool operator==(const PanFileState &other) const
    {
        return entity == other.entity && percent == other.percent && isUpload == other.isUpload &&
            result.has_value() == other.result.has_value() &&
            (!result || (result->code == other.result->code && result->msg == other.result->msg));
    }
};

QVariant toQmlValue(const PanFileState &state);

// Every drive transfer since start, by record id, in the order they were made.
class PanFileStateNotifier : public Notifier<QList<PanFileState>> {
    Q_OBJECT
public:
    void addNewFile(const PanFileState &state);
    void setFilePercent(qint64 id, double fraction);
    void setFileResult(qint64 id, const Resp &resp);
    void setFileEntity(qint64 id, const PanLocalEntity &entity);
    std::optional<PanFileState> getPanFileState(qint64 id) const;

protected:
    QList<PanFileState> build() override { return {}; }

private:
    template <class F>
    void change(qint64 id, F &&edit);
};

inline const NotifierProvider<PanFileStateNotifier> panFileStateProvider{"panFileStateProvider"};

} // namespace kvr
