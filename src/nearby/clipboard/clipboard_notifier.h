#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"

#include <QString>

namespace kvr {

// This device's clipboard as the local network touches it: it watches the
// system clipboard while clipboard sync is switched on and hands each change
// to the clipboard sync, and it owns the clipboard writes. A text written for
// another device pauses the listener for one second, so that the write is not
// taken for a change of the user's own and sent back. QML: singleton
// `Clipboard`, its `state` whether the listener takes changes now.
class ClipboardNotifier : public KVR_TYPED_NOTIFIER(bool) {
    Q_OBJECT
    Q_PROPERTY(bool state READ state NOTIFY stateChanged)
public:
    // Puts the text on the clipboard as plain text; true when it was set.
    // `fromLocal` false: a text that came from another device.
    bool copy(const QString &text, bool fromLocal);
    // The same for QML (copy actions of the screens, `fromLocal` true).
    Q_INVOKABLE bool copyText(const QString &text) { return copy(text, true); }
    // Whether changes of the clipboard reach the listener now.
    bool listening() const { return state(); }
    void setListener();
    void removeListener();
    // Whether the watcher follows the system clipboard (clipboard sync on).
    bool watching() const { return m_watching; }

signals:
    // A change of the system clipboard that reached the listener.
    void clipboardChanged();

protected:
    bool build() override;

private:
    void setWatching(bool on);
    void onClipboardChanged();

    int m_pauses = 0;
    bool m_watching = false;
};

inline const NotifierProvider<ClipboardNotifier> clipboardNotifier{"clipboardNotifier"};

} // namespace kvr
