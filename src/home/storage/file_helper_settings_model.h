#pragma once

#include "model/cloud/storage_access_config.h"

#include <QObject>

namespace kvr {

class Container;

// The state of the wide-area settings page (QML type
// `FileHelperSettingsModel`): the storage configuration in use, read from the
// cloud when asked, and the cloud-kept automatic-download switch.
class FileHelperSettingsModel : public QObject {
    Q_OBJECT
    // The configuration's title, or "请先配置S3云存储" without one.
    Q_PROPERTY(QString storageName READ storageName NOTIFY storageChanged)
public:
    explicit FileHelperSettingsModel(QObject *parent = nullptr);
    FileHelperSettingsModel(Container &container, QObject *parent = nullptr);

    QString storageName() const;

    // Reads the configuration in use; a refusal keeps what was shown.
    Q_INVOKABLE void fetchConfig();
    // Stores the switch in the cloud; a refusal is a toast and the switch stays.
    Q_INVOKABLE void setAutoDownload(bool enable);

signals:
    void storageChanged();

private:
    Container &m_container;
    std::optional<StorageAccessConfig> m_config;
};

} // namespace kvr
