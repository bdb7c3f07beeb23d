#pragma once

#include "core/navigation/overlay_notifier.h"
#include "model/drive/user_pan_info.h"

#include <QObject>
#include <QList>

#include <optional>

namespace kvr {

class Container;

// The drive form (QML type `PanFormModel`, import Qinghedu): adds a
// drive to the account, or edits the drive given as `userPanInfo`. The
// fields are properties the view binds both ways; values are read trimmed.
class PanFormModel : public QObject {
    Q_OBJECT
    // The drive to edit; the empty record (the default) adds a drive.
    Q_PROPERTY(kvr::UserPanInfo userPanInfo READ userPanInfo WRITE setUserPanInfo NOTIFY userPanInfoChanged)
    Q_PROPERTY(bool editMode READ editMode NOTIFY userPanInfoChanged)
    // The cloud's drive kinds.
    Q_PROPERTY(QList<kvr::PanInfo> catalogue READ catalogue NOTIFY catalogueChanged)
    // Index of the chosen kind in the catalogue, -1 for none.
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY chosenChanged)
    Q_PROPERTY(QString chosenName READ chosenName NOTIFY chosenChanged)
    Q_PROPERTY(QString customName MEMBER m_customName NOTIFY customNameChanged)
    Q_PROPERTY(QString serverUrl MEMBER m_serverUrl NOTIFY serverUrlChanged)
    Q_PROPERTY(QString account MEMBER m_account NOTIFY accountChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY passwordChanged)
    Q_PROPERTY(bool cloudSync READ cloudSync WRITE setCloudSync NOTIFY cloudSyncChanged)
public:
    explicit PanFormModel(QObject *parent = nullptr);
    PanFormModel(Container &container, QObject *parent = nullptr);

    UserPanInfo userPanInfo() const { return m_edit.value_or(UserPanInfo{}); }
    void setUserPanInfo(const UserPanInfo &info);
    bool editMode() const { return m_edit.has_value(); }
    QList<PanInfo> catalogue() const { return m_catalogue; }
    int chosenIndex() const;
    QString chosenName() const;
    bool cloudSync() const { return m_cloudSync; }
    // Turning it on first tells where the password goes.
    void setCloudSync(bool on);

    // Fetches the catalogue and chooses a kind, then (edit mode) fills the
    // password kept on this device. `loaded` follows.
    Q_INVOKABLE void load();
    Q_INVOKABLE void selectPan(int index);
    // The first missing input as its toast shows it; empty when all is there.
    QString invalidInput() const;
    // "测试连接": a listing of "/" with the typed address and credentials.
    Q_INVOKABLE void testConnection();
    // "保存": the cloud keeps the drive; this device keeps its password.
    // Closes the dialog `navId` when it is saved.
    Q_INVOKABLE void save(int navId);

signals:
    void userPanInfoChanged();
    void catalogueChanged();
    void chosenChanged();
    void customNameChanged();
    void serverUrlChanged();
    void accountChanged();
    void passwordChanged();
    void cloudSyncChanged();
    void loaded();
    void tested(bool ok);
    void saved(bool ok);

private:
    void setField(QString &field, const QString &value, void (PanFormModel::*changed)());
    bool checkInputValid() const;

    Container &m_container;
    std::optional<UserPanInfo> m_edit;
    QList<PanInfo> m_catalogue;
    std::optional<PanInfo> m_chosen;
    QString m_customName;
    QString m_serverUrl;
    QString m_account;
    QString m_password;
    bool m_cloudSync = false;
    // Goes with the form: the person may leave it while a check or a save runs.
    OwnedBusyOverlay m_busy;
};

} // namespace kvr
