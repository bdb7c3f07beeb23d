#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "core/state/notifier.h"

#include <QTimer>

namespace kvr {

// The one global overlay: a short toast or a busy text. The busy overlay does
// not block the screen beneath it; a toast takes its place for 2 seconds.
// QML: `GlobalOverlay.state`, a `globalOverlayState`.
struct OverlayState {
    Q_GADGET
    Q_PROPERTY(QString toast MEMBER toast CONSTANT)
    Q_PROPERTY(QString busyText MEMBER busyText CONSTANT)
    Q_PROPERTY(bool busy MEMBER busy CONSTANT)
public:
    QString toast;
    QString busyText;
    bool busy = false;
    bool operator==(const OverlayState &) const = default;
};
KVR_RECORD(OverlayState, (toast, busyText, busy))

class OverlayNotifier : public KVR_TYPED_NOTIFIER(OverlayState) {
    Q_OBJECT
    Q_PROPERTY(kvr::OverlayState state READ state NOTIFY stateChanged)
public:
    static constexpr int toastMillis = 2000;
    OverlayNotifier();

    Q_INVOKABLE void showToast(const QString &text);
    Q_INVOKABLE void showBusy(const QString &text);
    Q_INVOKABLE void hideBusy();

protected:
    OverlayState build() override;

private:
    QTimer m_toastTimer;
};

extern NotifierProvider<OverlayNotifier> overlayProvider;

// Shortcuts for code outside the screens; they do nothing without a container.
void showToast(const QString &text);
void showBusy(const QString &text);
void hideBusy();

} // namespace kvr
