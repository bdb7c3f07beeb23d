#pragma once

#include "core/state/container.h"
#include "core/state/notifier.h"
#include "database/daos/pan_entity_dao.h"
#include "drive/state/pan_selector_data.h"
#include "drive/webdav/webdav_client.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <functional>

#include <memory>

namespace kvr {

// The browse state of every drive listed since start, the most recently
// first-listed drive first. Listing failures show a toast and keep the
// folder on screen; a server's refusal is kept, so that a drive that shows no
// folder says why.
class PanSelectNotifier : public Notifier<QList<PanSelectorData>> {
    Q_OBJECT
public:
    std::optional<PanSelectorData> getPanSelectorData(const QString &key) const;
    // Lists `path` and makes it the drive's current folder; answers whether it could.
    QFuture<bool> selectFolder(const WebDavClient &client, const QString &path);
    // Lists the current folder again (or "/"); with a target, only when it is
    // the folder shown. Does not wait.
    void selectCurrent(const WebDavClient &client, const std::optional<QString> &targetPath = std::nullopt);
    void selectCurrentParentDir(const WebDavClient &client);
    // After an upload into `folder` has finished: lists the shown folder
    // again when the file went into it, or into a folder below it whose
    // first step down the shown folder does not list yet (the upload made
    // it). Does not wait.
    void refreshAfterUpload(const WebDavClient &client, const QString &folder);
    // Why the server refused the drive's last listing (a wrong password, no
    // access), as a person reads it; empty once a listing of the drive succeeds.
    QString refusal(const QString &key) const { return m_refusals.value(key); }
    // Whether a listing of the drive is on its way.
    bool isListing(const QString &key) const { return m_listings.value(key) > 0; }

signals:
    void refusalsChanged();
    // A listing of a drive started or ended.
    void listingsChanged();

protected:
    QList<PanSelectorData> build() override;

private:
    // One listing on its way: the records of its entries are looked up in one trip.
    struct Lookup {
        PanSelectorData data;
        std::shared_ptr<QPromise<bool>> promise;
        std::function<void(const Error &)> failed;
    };
    void collectRecords(std::shared_ptr<Lookup> lookup);

    void setRefusal(const QString &key, const QString &refusal);
    void listingEnded(const QString &key);

    std::unique_ptr<PanEntityDao> m_dao;
    QHash<QString, QString> m_refusals;
    // the listings on their way, per drive
    QHash<QString, int> m_listings;
};

inline const NotifierProvider<PanSelectNotifier> panSelectProvider{"panSelectProvider"};

} // namespace kvr
