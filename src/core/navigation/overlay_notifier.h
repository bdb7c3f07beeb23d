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
    // Answers a ticket that names this busy overlay (see hideBusy(int)).
    Q_INVOKABLE int showBusy(const QString &text);
    Q_INVOKABLE void hideBusy();
    // Hides the busy overlay only while it is the one `ticket` raised: a
    // toast, or another busy overlay, may have taken its place since.
    void hideBusy(int ticket);

protected:
    OverlayState build() override;

private:
    QTimer m_toastTimer;
    int m_busyTicket = 0;
};

// The busy overlay of one form, dialog or page: it goes with its owner (the
// person left while the work ran), and leaves alone one that another raised.
class OwnedBusyOverlay {
public:
    explicit OwnedBusyOverlay(Container &container) : m_container(container) {}
    ~OwnedBusyOverlay() { hide(); }
    OwnedBusyOverlay(const OwnedBusyOverlay &) = delete;
    OwnedBusyOverlay &operator=(const OwnedBusyOverlay &) = delete;

    void show(const QString &text);
    void hide();

private:
    Container &m_container;
    int m_ticket = 0; // 0: none shown
};

extern NotifierProvider<OverlayNotifier> overlayProvider;

// Shortcuts for code outside the screens; they do nothing without a container.
void showToast(const QString &text);
void showBusy(const QString &text);
void hideBusy();

} // namespace kvr
