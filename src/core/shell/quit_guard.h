#pragma once

#include "core/state/container.h"
#include "core/state/notifier.h"

#include <QString>

#include <functional>

namespace kvr {

// Stands between the person's wish to end the program (the window's close
// button when it does not go to the tray, the tray's close entry) and its
// end: each part of the application may say what ending now would cut short;
// when none says anything the program ends at once, else the window shows
// the question, and only "退出" ends it. Its state: whether the question is open.
class QuitGuard : public Notifier<bool> {
    Q_OBJECT
public:
    // What ending now would cut short, as one sentence; empty when nothing.
    void addReason(std::function<QString()> reason);
    // Ends the program through `quit` once nothing would be cut short or the
    // person agrees. A wish made while the question is open adds nothing.
    void requestQuit(std::function<void()> quit);

protected:
    bool build() override { return false; }

private:
    QList<std::function<QString()>> m_reasons;
};

inline const NotifierProvider<QuitGuard> quitGuardProvider{"quitGuardProvider"};

} // namespace kvr
