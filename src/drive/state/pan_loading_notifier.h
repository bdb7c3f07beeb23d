#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/notifier.h"

#include <QTimer>

#include <optional>

namespace kvr {

// The loading line under a drive's path bar: 0 idle, 1 loading, -1 failed.
// `progress` is 0 while the listing starts and 1 once it is finishing; the
// screen fills the line towards it (an animation of kLoadingFinishMs).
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
    // How long the line stays after setFinish (and after a failure while it
    // stays) before it returns to idle: the length of the screen's fill.
    static constexpr int kLoadingFinishMs = 360;

    PanLoadingNotifier();
    void setProgress(const QString &key);
    // Marks the line finishing, then returns it to idle kLoadingFinishMs later.
    void setFinish(const QString &key);
    // A failure while the line is finishing shows for kLoadingFinishMs, then
    // the line returns to idle; a later failure stays until the next listing.
    // It is the drive's (`key`): another drive's page never shows it.
    void setFail(const QString &key);

protected:
    LoadingState build() override { return {}; }

private:
    QTimer m_finish;
};

inline const NotifierProvider<PanLoadingNotifier> panLoadingProvider{"panLoadingProvider"};

} // namespace kvr
