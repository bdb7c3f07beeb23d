// The command line of a benchmark, and runs of itself as a child.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <climits>

namespace kvr::bench {

// Draws offscreen unless a platform was named (call before the application is made).
void offscreenUnlessSet();

// A whole-number option: --name N.
QCommandLineOption numberOption(const QString &name, const QString &description, int defaultValue);

// The value of a whole-number option, at least `least`.
int number(const QCommandLineParser &parser, const QString &name, int least = INT_MIN);

// This program run again with `arguments`, its errors passed through: the
// lines it printed (trimmed), once it ended or after `timeoutMs`.
QStringList runSelf(const QStringList &arguments, int timeoutMs);

} // namespace kvr::bench
