#pragma once

#include "core/state/container.h"

#include <QString>

namespace kvr {

// This device's clipboard as the local network touches it. A text written
// for another device pauses the clipboard listener for one second, so that
// the write is not taken for a change of the user's own.
class ClipboardNotifier : public Notifier<bool> {
    Q_OBJECT
public:
    // Puts the text on the clipboard as plain text; true when it was set.
    // `fromLocal` false: a text that came from another device.
    bool copy(const QString &text, bool fromLocal);
    // Whether changes of the clipboard reach the listener now.
    bool listening() const { return state(); }
    void setListener();
    void removeListener();

protected:
    bool build() override { return true; }

private:
    int m_pauses = 0;
};

inline const NotifierProvider<ClipboardNotifier> clipboardNotifier{"clipboardNotifier"};

} // namespace kvr
