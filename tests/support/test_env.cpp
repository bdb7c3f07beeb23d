#include "support/test_env.h"

#include "core/util/app_paths.h"

#include <QDir>

namespace kvr::test {

namespace {
const char *const kVars[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
}

IsolatedHome::IsolatedHome()
{
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    const QString base = m_dir.path();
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
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
}

QString IsolatedHome::appSupportDir() const { return AppPaths::appSupportDir(); }

} // namespace kvr::test
