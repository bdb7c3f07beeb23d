#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

namespace kvr {

// How a program ended: whether it started at all, its exit code and what it
// wrote.
struct CommandResult {
    bool started = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Runs programs, without a shell, found in the folders of its search path;
// the programs see that same search path as their PATH. A runner is a small
// value: code that runs programs takes one, so a test can hand it a search
// path of stand-in programs.
class CommandRunner {
public:
    // The process's PATH followed by the system folders (the sbin folders,
    // where Debian keeps administration programs such as ufw).
    CommandRunner();
    explicit CommandRunner(QStringList searchPath);

    // The program's absolute path; empty when no folder holds it.
    QString find(const QString &program) const;
    // Runs the program to its end with no input; the future finishes on the
    // calling thread's event loop. A program that is not found or cannot be
    // started ends with `started` false.
    QFuture<CommandResult> run(const QString &program, const QStringList &arguments) const;
    // Starts a program that lives on by itself (a window of its own).
    bool startDetached(const QString &program, const QStringList &arguments) const;

    const QStringList &searchPath() const { return m_searchPath; }

private:
    QStringList m_searchPath;
};

} // namespace kvr
