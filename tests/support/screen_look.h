#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace kvr::test {

class QmlApp;

// The contrast ratio of two colours (1 to 21), as accessibility guides
// measure it: 3 is the least for a control's outline, 4.5 for text.
double contrastRatio(const QColor &a, const QColor &b);

// What a person would see amiss in the window as it is now, one line each
// (empty when nothing): a symbol character used as an icon (text fonts draw
// it as a small or missing glyph), an icon glyph not drawn by the icon
// font, a check box or radio button smaller than 18 pixels or too faint
// against what lies behind it.
QStringList lookProblems(const QmlApp &app);

// The shown snack bar: its text must lie inside its box, clear of the close
// button, and read against it; empty when it does, else what is wrong.
QString snackBarProblem(const QmlApp &app);

// With KVR_SCREENSHOT_DIR set, saves the window in the light and the dark
// theme as <dir>/<name>-light.png and <name>-dark.png, and goes back to the
// light theme. Without it, does nothing.
void shootInBothThemes(QmlApp &app, const QString &name);

} // namespace kvr::test
