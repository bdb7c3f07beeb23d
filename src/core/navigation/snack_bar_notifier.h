#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "core/state/notifier.h"

#include <QTimer>

namespace kvr {

// The snack bar at the bottom of the window: one text at a time. Showing a
// new one removes the one shown; each stays for four seconds unless the user
// closes it. QML: singleton `SnackBarText`.
class SnackBarNotifier : public KVR_TYPED_NOTIFIER(QString) {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    static constexpr int displayMillis = 4000;
    SnackBarNotifier();

    Q_INVOKABLE void showSnackBar(const QString &text);
    Q_INVOKABLE void hideSnackBar();

protected:
    QString build() override { return {}; }

private:
    QTimer m_timer;
};

extern NotifierProvider<SnackBarNotifier> snackBarProvider;

// For code outside the screens; does nothing without a container.
void showSnackBar(const QString &text);

} // namespace kvr
