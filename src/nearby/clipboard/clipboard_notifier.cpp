#include "nearby/clipboard/clipboard_notifier.h"

#include "core/logging/logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace kvr {

static const Logger log("ClipboardNotifier");

void ClipboardNotifier::setListener() { setState(true); }

void ClipboardNotifier::removeListener() { setState(false); }

bool ClipboardNotifier::copy(const QString &text, bool fromLocal)
{
    if (!fromLocal) {
        log.info(QStringLiteral("暂停监听"));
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
        // The last of overlapping pauses restores the listener.
        QTimer::singleShot(1000, this, [this] {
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
