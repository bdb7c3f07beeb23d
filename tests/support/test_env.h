#pragma once

#include <QTemporaryDir>
#include <QString>

#include <optional>

namespace kvr::test {

// Whether this build runs under AddressSanitizer or ThreadSanitizer, and how
// much longer a timing bound may take there: sanitized code runs several
// times slower and keeps freed memory on purpose.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
inline constexpr int kTimeScale = kSanitized ? 5 : 1;

// Whether this run must have every tool the tests use: the CI run sets
// KVR_REQUIRE_TOOLS=1 (.ci/run), so that a test whose tool is missing (root
// for network namespaces, ip, tc, dbus-daemon, curl, openssl, chromium,
// Xvfb, ...) fails there instead of skipping, which ctest counts as passed.
bool toolsRequired();

// Skips the test function for a missing tool, or fails it when tools are
// required. `reason` is a QString or a C string naming what is missing.
#define KVR_SKIP_MISSING_TOOL(reason)                                                                                  \
    do {                                                                                                               \
        const QString kvrReason_ = (reason);                                                                           \
        if (kvr::test::toolsRequired())                                                                                \
            QFAIL(qPrintable(kvrReason_ + QStringLiteral(" (KVR_REQUIRE_TOOLS is set)")));                             \
        QSKIP(qPrintable(kvrReason_));                                                                                 \
    } while (false)

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at a fresh temporary
// folder for the life of the object, so a test never touches the real
// application-support folder and each test starts from nothing.
class IsolatedHome {
public:
    IsolatedHome();
    // The same over a folder the caller keeps (created when missing; never
    // removed), e.g. the home of one instance on a test host.
    explicit IsolatedHome(const QString &folder);
    ~IsolatedHome();
    QString path() const { return m_dir ? m_dir->path() : m_folder; }
    // The application-support folder inside the isolated home.
    QString appSupportDir() const;

private:
    void enter();

    std::optional<QTemporaryDir> m_dir; // absent over a caller's folder
    QString m_folder;
    QByteArray m_saved[4];
};

} // namespace kvr::test
