#pragma once

#include "core/record/record.h"
#include "core/state/container.h"
#include "core/state/notifier.h"

#include <optional>

namespace kvr {

// The loading line under a drive's path bar: 0 idle, 1 loading, -1 failed.
struct LoadingState {
    int state = 0;
    double progress = 0;
    QString message;
    std::optional<QString> key;

    bool operator==(const LoadingState &) const = default;
};
KVR_RECORD(LoadingState, (state, progress, message, key))

class PanLoadingNotifier : public Notifier<LoadingState> {
    Q_OBJECT
public:
    void setProgress(const QString &key);
    // Fills the line in 36 ticks of 10 ms, then returns to idle.
    void setFinish(const QString &key);
    void setFail();

protected:
    LoadingState build() override { return {}; }
};

inline const NotifierProvider<PanLoadingNotifier> panLoadingProvider{"panLoadingProvider"};

} // namespace kvr
