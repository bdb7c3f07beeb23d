#pragma once

#include "drive/state/pan_selector_data.h"
#include "home/drive/pan_folder_rows.h"

#include <QObject>
#include <QList>

namespace kvr {

class Container;

// One step of a folder's breadcrumb (QML: `panCrumb`).
struct PanCrumb {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
public:
    QString name;
    QString path;

    bool operator==(const PanCrumb &) const = default;
};

// The transfer a drive's worker runs, as the folder bar shows it (QML:
// `panRunningTransfer`); not `active` when there is none.
struct PanRunningTransfer {
    Q_GADGET
    Q_PROPERTY(bool active MEMBER active CONSTANT)
    Q_PROPERTY(double percent MEMBER percent CONSTANT)
    Q_PROPERTY(bool isUpload MEMBER isUpload CONSTANT)
public:
    bool active = false;
    double percent = 0;
    bool isUpload = false;

    bool operator==(const PanRunningTransfer &) const = default;
};

// The shown folder of one drive as its page draws it (QML type
// `PanFolderModel`, import Qinghedu): the entries as a list model
// changed row by row (PanFolderRowModel), the breadcrumb, the running
// transfer of the drive's endpoint and the loading line. The rows are
// brought up to date only when the drive's listing changes, not on every
// tick of the loading line or of a transfer.
class PanFolderModel : public QObject {
    Q_OBJECT
    // The drive's key (its uuid).
    Q_PROPERTY(QString driveKey READ driveKey WRITE setDriveKey NOTIFY driveKeyChanged)
    Q_PROPERTY(QAbstractItemModel *model READ model CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
    // "根目录" then one step per folder of the path.
    Q_PROPERTY(QList<kvr::PanCrumb> breadcrumb READ breadcrumb NOTIFY changed)
    Q_PROPERTY(kvr::PanRunningTransfer running READ running NOTIFY progressChanged)
    // A DriveLoading: Loading, Failed, or Idle otherwise or while another
    // drive's listing loads.
    Q_PROPERTY(int loadingState READ loadingState NOTIFY progressChanged)
    // While loading: the listing is finishing; the page fills the line over
    // loadingFinishMs, after which the line returns to idle.
    Q_PROPERTY(bool loadingFinishing READ loadingFinishing NOTIFY progressChanged)
    Q_PROPERTY(int loadingFinishMs READ loadingFinishMs CONSTANT)
    // Why the shown folder could not be listed ("无法读取目录：/，服务器拒绝访问：
    // 用户名或密码错误"): the failure of the drive's last listing when it was
    // of this folder, or when the drive has shown none yet; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // The folder the failure was of (what "重试" lists again).
    Q_PROPERTY(QString failurePath READ failurePath NOTIFY failureChanged)
    // A listing of the drive is on its way (however long the server takes),
    // and the folder it lists.
    Q_PROPERTY(bool listing READ listing NOTIFY listingChanged)
    Q_PROPERTY(QString listingPath READ listingPath NOTIFY listingChanged)
    // The busy text of the drive's folder operation under way ("删除中..."),
    // shown on this drive's page alone; empty when none runs.
    Q_PROPERTY(QString operation READ operation NOTIFY operationChanged)
public:
    explicit PanFolderModel(QObject *parent = nullptr);
    PanFolderModel(Container &container, QObject *parent = nullptr);

    QString driveKey() const { return m_key; }
    void setDriveKey(const QString &key);
    QAbstractItemModel *model() const { return m_model; }
    int count() const { return m_model->count(); }
    QString path() const { return m_path; }
    bool atRoot() const { return m_path == QLatin1String("/"); }
    QList<PanCrumb> breadcrumb() const { return m_breadcrumb; }
    PanRunningTransfer running() const { return m_running; }
    int loadingState() const { return m_loadingState; }
    bool loadingFinishing() const { return m_loadingFinishing; }
    static int loadingFinishMs();
    QString failure() const { return m_failure; }
    QString failurePath() const { return m_failurePath; }
    bool listing() const { return m_listing; }
    QString listingPath() const { return m_listingPath; }
    QString operation() const { return m_operation; }

signals:
    void driveKeyChanged();
    // the folder: its rows, path and breadcrumb
    void changed();
    // the running transfer or the loading line
    void progressChanged();
    void failureChanged();
    void listingChanged();
    void operationChanged();

private:
    void refreshFolder();
    void refreshProgress();
    void refreshFailure();
    void refreshListing();
    void refreshOperation();

    Container &m_container;
    QString m_key;
    PanFolderRowModel *m_model;
    // the listing the rows were made from
    std::optional<PanSelectorData> m_shown;
    QString m_path = QStringLiteral("/");
    QList<PanCrumb> m_breadcrumb;
    PanRunningTransfer m_running;
    int m_loadingState = 0;
    bool m_loadingFinishing = false;
    QString m_failure;
    QString m_failurePath;
    bool m_listing = false;
    QString m_listingPath;
    QString m_operation;
};

} // namespace kvr
