#pragma once

#include "model/choice.h"
#include "model/cloud/storage_access_config.h"

#include <QJSValue>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace kvr {

class Container;

// The form of one storage configuration (QML type `StorageAccessForm`): it
// creates one when given no configuration, else edits or deletes that one.
// The stored secret key is never shown: an edit starts with an empty secret
// field and sends a secret only when one was typed.
class StorageAccessForm : public QObject {
    Q_OBJECT
    // The configuration to edit, as StorageAccessManagerModel::formConfig
    // gives it; empty to create one. Fills the fields when set.
    Q_PROPERTY(QVariantMap config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY configChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY configChanged)
    // The providers in the order the drop-down lists them.
    Q_PROPERTY(QList<kvr::Choice> providers READ providers CONSTANT)
    Q_PROPERTY(QString providerKey READ providerKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString serverUrl MEMBER m_serverUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString region MEMBER m_region NOTIFY fieldsChanged)
    Q_PROPERTY(QString accessKey MEMBER m_accessKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString secretKey MEMBER m_secretKey NOTIFY fieldsChanged)
    Q_PROPERTY(QString bucketName MEMBER m_bucketName NOTIFY fieldsChanged)
    Q_PROPERTY(bool pathStyle MEMBER m_pathStyle NOTIFY fieldsChanged)
    // Run after a successful create, update or delete; may be left unset.
    Q_PROPERTY(QJSValue changedCallback READ changedCallback WRITE setChangedCallback NOTIFY changedCallbackChanged)
public:
    explicit StorageAccessForm(QObject *parent = nullptr);
    StorageAccessForm(Container &container, QObject *parent = nullptr);

    QVariantMap config() const;
    void setConfig(const QVariantMap &config);
    bool editing() const { return m_config.has_value(); }
    QString pageTitle() const;
    QList<Choice> providers() const;
    QString providerKey() const { return m_providerKey; }
    QJSValue changedCallback() const { return m_onChanged; }
    void setChangedCallback(const QJSValue &callback)
    {
        m_onChanged = callback;
        emit changedCallbackChanged();
    }

    // A new provider: "bitful" fills an empty address and region with its
    // defaults, "minio" clears both, the standard provider clears those
    // that still hold bitful's defaults.
    Q_INVOKABLE void chooseProvider(const QString &key);
    // Creates or updates in the cloud; a refusal is a toast and the page stays.
    Q_INVOKABLE void save();
    // Deletes the edited configuration at once; a refusal shows nothing.
    Q_INVOKABLE void remove();

signals:
    void configChanged();
    void fieldsChanged();
    void changedCallbackChanged();
    // The work is done: the page closes.
    void finished();

private:
    StorageAccessConfig fields() const;
    void succeeded();

    Container &m_container;
    std::optional<StorageAccessConfig> m_config;
    QString m_providerKey;
    QString m_serverUrl;
    QString m_region;
    QString m_accessKey;
    QString m_secretKey;
    QString m_bucketName;
    bool m_pathStyle = false;
    QJSValue m_onChanged;
};

} // namespace kvr
