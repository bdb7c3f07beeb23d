/*
 * Swaps four environment variables for folders under one base and puts them back when the object
 * ends. The environment belongs to the whole process, so objects that overlap must end in reverse
 * order of their creation.
 */
#include "support/test_env.h"

#include "core/util/app_paths.h"

#include <QDir>

namespace kvr::test {

namespace {
const char *const kVars[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
}

bool toolsRequired() { return qEnvironmentVariableIntValue("KVR_REQUIRE_TOOLS") != 0; }

IsolatedHome::IsolatedHome()
{
    // Must come before enter(), which asks path() for the base folder.
    m_dir.emplace();
    enter();
}

IsolatedHome::IsolatedHome(const QString &folder) : m_folder(QDir(folder).absolutePath()) { enter(); }

void IsolatedHome::enter()
{
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    const QString base = path();
    QDir().mkpath(base);
    QDir(base).mkpath(QStringLiteral("data"));
    QDir(base).mkpath(QStringLiteral("config"));
    QDir(base).mkpath(QStringLiteral("tmp"));
    qputenv("HOME", base.toUtf8());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", (base + QStringLiteral("/tmp")).toUtf8());
}

IsolatedHome::~IsolatedHome()
{
    for (int i = 0; i < 4; ++i) {
        // qgetenv() gives a null array for an unset variable and an empty, non-null one for a
        // variable set to nothing, so each returns to its exact former state.
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
}

QString IsolatedHome::appSupportDir() const { return AppPaths::appSupportDir(); }

} // namespace kvr::test
