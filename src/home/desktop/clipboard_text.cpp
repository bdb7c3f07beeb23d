/*
 * Replaces the content of the system clipboard with plain text.
 */
#include "home/desktop/clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kvr {

void ClipboardText::copy(const QString &text) { QGuiApplication::clipboard()->setText(text); }

} // namespace kvr
