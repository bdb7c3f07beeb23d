#pragma once

#include "model/cloud/storage_access_config.h"

#include <QJSValue>
#include <QObject>
#include <QVariantList>

namespace kvr {

class Container;

// A configuration as the list shows it (QML: `storageConfigRow`).
struct StorageConfigRow {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subTitle MEMBER subTitle CONSTANT)
public:
    qint64 id = 0;
    QString title;
    QString subTitle;

    bool operator==(const StorageConfigRow &) const = default;
};

// The state of one storage management page (QML type
// `StorageAccessManagerModel`): the account's configurations in the cloud's
// order and the one in use. Rows reach QML without their secret key. An
// answer that arrives after the page has gone changes nothing.
class StorageAccessManagerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<kvr::StorageConfigRow> configs READ configs NOTIFY configsChanged)
    // The configuration in use, -1 when none is.
    Q_PROPERTY(qint64 selectedId READ selectedId NOTIFY selectedIdChanged)
    // "查看配置文档(<documentation host>)".
    Q_PROPERTY(QString docsLabel READ docsLabel CONSTANT)
    // Run after each successful switch; may be left unset.
    Q_PROPERTY(QJSValue switchedCallback READ switchedCallback WRITE setSwitchedCallback NOTIFY switchedCallbackChanged)
public:
    explicit StorageAccessManagerModel(QObject *parent = nullptr);
    StorageAccessManagerModel(Container &container, QObject *parent = nullptr);

    QList<StorageConfigRow> configs() const;
    qint64 selectedId() const { return m_selected ? m_selected->id : -1; }
    QString docsLabel() const;
    QJSValue switchedCallback() const { return m_onSwitched; }
    void setSwitchedCallback(const QJSValue &callback);

    // The list, then the configuration in use; a refusal keeps that part.
    Q_INVOKABLE void load();
    // Makes a configuration the one in use, with a toast either way.
    Q_INVOKABLE void choose(qint64 id);
    // A configuration as the edit form takes it: every field but the secret.
    Q_INVOKABLE QVariantMap formConfig(qint64 id) const;
    Q_INVOKABLE void openDocs() const;

signals:
    void configsChanged();
    void selectedIdChanged();
    void switchedCallbackChanged();

private:
    void loadSelected();

    Container &m_container;
    QList<StorageAccessConfig> m_configs;
    std::optional<StorageAccessConfig> m_selected;
    QJSValue m_onSwitched;
};

} // namespace kvr
