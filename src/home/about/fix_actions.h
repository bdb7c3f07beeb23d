#pragma once

#include "core/error.h"
#include "core/shell/platform_flags.h"

#include <QFuture>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace kvr {

// A fix that cannot run here.
class FixError : public Error {
public:
    using Error::Error;
};

// A one-press fix of the troubleshooting page.
class FixAction {
public:
    virtual ~FixAction() = default;
    virtual QFuture<void> runFix() = 0;
};

// Calls a callback.
class FreeFixAction : public FixAction {
public:
    explicit FreeFixAction(std::function<void()> callback) : m_callback(std::move(callback)) {}
    QFuture<void> runFix() override;

private:
    std::function<void()> m_callback;
};

// Runs command lines one after the other through the system shell, each
// waited for; exit codes and output are ignored. With administrator rights
// it runs only on Windows and fails elsewhere.
class CommandFixAction : public FixAction {
public:
    CommandFixAction(bool adminPrivileges, QStringList commands)
        : m_adminPrivileges(adminPrivileges), m_commands(std::move(commands))
    {
    }
    QFuture<void> runFix() override;
    bool adminPrivileges() const { return m_adminPrivileges; }
    const QStringList &commands() const { return m_commands; }

private:
    bool m_adminPrivileges;
    QStringList m_commands;
};

// A fix button: its action per platform, in order, and the one for the
// platform it was made on (none when the platform has no entry).
class FixButton {
public:
    using Actions = QList<std::pair<TargetPlatform, std::shared_ptr<FixAction>>>;
    FixButton(Actions actions, TargetPlatform platform);

    const Actions &actions() const { return m_actions; }
    std::shared_ptr<FixAction> action() const { return m_action; }
    // "Android", "iOS", "Windows", ... in map order.
    QStringList platformNames() const;

private:
    Actions m_actions;
    std::shared_ptr<FixAction> m_action;
};

QString platformName(TargetPlatform platform);

} // namespace kvr
