/*
 * Connects the system clipboard to the clipboard sync through two independent switches. m_watching
 * follows the autoSyncClipboard setting and decides whether dataChanged is connected at all; the
 * published bool decides whether a change that arrives is passed on. copy() turns the second one
 * off around writes of received texts.
 */
#include "nearby/clipboard/clipboard_notifier.h"

#include "core/logging/logger.h"
#include "core/settings/settings_notifier.h"
#include "nearby/clipboard/clipboard_sync.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace kvr {

static const Logger log("ClipboardNotifier");

bool ClipboardNotifier::build()
{
    auto &settings = container().read(settingsProvider);
    setWatching(settings.state().autoSyncClipboard);
    // UniqueConnection keeps a repeated build() from connecting the slot twice.
    connect(&settings, &SettingsNotifier::autoSyncClipboardStored, this, &ClipboardNotifier::setWatching,
            Qt::UniqueConnection);
    return true;
}

void ClipboardNotifier::setWatching(bool on)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Equal values return early, since a second connect would report each clipboard change twice.
    if (!clipboard || on == m_watching)
        return;
    m_watching = on;
    if (on)
        connect(clipboard, &QClipboard::dataChanged, this, &ClipboardNotifier::onClipboardChanged);
    else
        disconnect(clipboard, &QClipboard::dataChanged, this, &ClipboardNotifier::onClipboardChanged);
}

void ClipboardNotifier::onClipboardChanged()
{
    if (!listening())
        return;
    emit clipboardChanged();
    handleClipboardChangeEvent(container());
}

void ClipboardNotifier::setListener() { setState(true); }

void ClipboardNotifier::removeListener() { setState(false); }

bool ClipboardNotifier::copy(const QString &text, bool fromLocal)
{
    if (!fromLocal) {
        log.info(QStringLiteral("暂停监听"));
        // The listener has to be off before setText, which can emit dataChanged during the call.
        removeListener();
        ++m_pauses;
    }
    bool ok = false;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        ok = true;
    } else {
        log.warning(QStringLiteral("复制剪贴板出现错误"), QStringLiteral("no clipboard"));
    }
    if (!fromLocal) {
        // The last of overlapping pauses restores the listener, so a second
        // received text is not sent back either.
        QTimer::singleShot(1000, this, [this] {
            // With received texts at 0 ms and 600 ms, the timer at 1000 ms lowers m_pauses from 2
            // to 1 and the one at 1600 ms to 0, which restores listening.
            log.info(QStringLiteral("等待1秒后恢复监听"));
            if (--m_pauses == 0) {
                setListener();
                log.info(QStringLiteral("监听已恢复"));
            }
        });
    }
    return ok;
}

} // namespace kvr
