#pragma once

#include <QTemporaryDir>
#include <QString>

namespace kvr::test {

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at a fresh temporary
// folder for the life of the object, so a test never touches the real
// application-support folder and each test starts from nothing.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    QString path() const { return m_dir.path(); }
    // The application-support folder inside the isolated home.
    QString appSupportDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

} // namespace kvr::test
