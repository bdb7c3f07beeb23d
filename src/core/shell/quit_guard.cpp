/*
 * Runs the quit callback at once when no registered reason returns text, and otherwise lets a
 * dialog decide. The notifier's own state doubles as the lock against a second dialog: it is set
 * before the dialog opens and cleared when the answer arrives.
 */
#include "core/shell/quit_guard.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/shell/window_visibility.h"

namespace kvr {

static const Logger log("QuitGuard");

void QuitGuard::addReason(std::function<QString()> reason) { m_reasons.append(std::move(reason)); }

void QuitGuard::requestQuit(std::function<void()> quit)
{
    if (state())
        return;
    QStringList reasons;
    // The reasons are asked anew on each request, in the order they were added, so the text fits
    // the present moment.
    for (const auto &reason : std::as_const(m_reasons)) {
        const QString text = reason();
        if (!text.isEmpty())
            reasons.append(text);
    }
    if (reasons.isEmpty()) {
        quit();
        return;
    }
    log.info(QStringLiteral("asked before quitting: ") + reasons.join(' '));
    setState(true);
    // the question is the window's: a program in the tray shows it first
    try {
        // A failure here is only logged: leaving now would keep the state true, and every later
        // request would return at once.
        showFromTray();
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Failed to show the window"), QString::fromUtf8(e.what()));
    }
    container()
        .read(navigatorProvider)
        .showDialog(QStringLiteral("ConfirmDialog"),
                    {{QStringLiteral("title"), QStringLiteral("确定要退出青禾渡吗？")},
                     {QStringLiteral("text"), reasons.join('\n')},
                     {QStringLiteral("cancelLabel"), QStringLiteral("取消")},
                     {QStringLiteral("confirmLabel"), QStringLiteral("退出")},
                     {QStringLiteral("destructive"), true}})
        .then(this, [this, quit](const QVariant &answer) {
            // Cleared whatever the answer is, so that after a refusal the next request can ask
            // again.
            setState(false);
            if (answer == QVariant(true))
                quit();
        });
}

} // namespace kvr
