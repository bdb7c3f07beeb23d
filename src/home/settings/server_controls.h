#pragma once

#include <QObject>
#include <QString>

namespace kvr {

class Container;

// The LAN server buttons of the network settings page and the save action of
// the alias page (QML singleton `ServerControls`, import Qinghedu).
// A server that cannot start is reported with the error's text (in the snack
// bar for the buttons, in a toast for the alias page); nothing escapes into QML.
class ServerControls : public QObject {
    Q_OBJECT
public:
    explicit ServerControls(Container &container, QObject *parent = nullptr);

    // Starts the server with this device's alias and the stored scheme and port.
    Q_INVOKABLE void start();
    // Restarts it with this device's alias and the stored scheme and port;
    // the port the server really listens on is stored and announced by
    // portApplied (a stored port outside 0..65535 becomes 53317).
    Q_INVOKABLE void restart();
    Q_INVOKABLE void stop();

    // The alias page's "保存": `text` without surrounding blanks is the new
    // alias. The same alias as `original` changes nothing; otherwise the
    // server restarts under it, the alias is stored, "保存成功！" is shown and
    // the device announces itself again. A step that fails shows its error
    // and the steps after it do not run.
    Q_INVOKABLE void saveAlias(const QString &text, const QString &original);

signals:
    void portApplied(int port);

private:
    void showError(const std::exception &e);
    void showErrorInSnackBar(const std::exception &e);

    Container &m_container;
};

} // namespace kvr
