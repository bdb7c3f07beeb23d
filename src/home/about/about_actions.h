#pragma once

#include <QObject>
#include <QString>

namespace kvr {

class Container;

// The operations of the about pages (QML singleton `About`): the version,
// the maker's line and web pages, the shipped documents and the update check.
class AboutActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString makerName READ makerName CONSTANT)
    Q_PROPERTY(QString homeUrl READ homeUrl CONSTANT)
public:
    explicit AboutActions(Container &container, QObject *parent = nullptr);

    // "<version> (<build number>)".
    QString version() const;
    QString makerName() const;
    QString homeUrl() const;

    // The current local year.
    Q_INVOKABLE int currentYear() const;
    // "home", "product" or "changelog": opens the maker's page in the browser
    // (nothing when the build has no address for it).
    Q_INVOKABLE void openWebPage(const QString &page) const;
    // Whether the build gives an address for the page (its entry is shown).
    Q_INVOKABLE bool hasWebPage(const QString &page) const;
    // A document shipped with the program (":/assets/<name>"); empty when it
    // cannot be read.
    Q_INVOKABLE QString readAsset(const QString &name) const;
    // The about page's "检测更新": an interactive check; when it finds no
    // newer version, the toast "当前已是最新版本"; when it fails, the toast
    // "检查更新失败：" with the reason (the detail goes to the log).
    Q_INVOKABLE void checkForUpdates();

private:
    Container &m_container;
};

} // namespace kvr
