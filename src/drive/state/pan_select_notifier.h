#pragma once

#include "core/state/container.h"
#include "core/state/notifier.h"
#include "database/daos/pan_entity_dao.h"
#include "drive/state/pan_selector_data.h"
#include "drive/webdav/webdav_client.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <memory>

namespace kvr {

// The browse state of every drive listed since start, the most recently
// first-listed drive first, and what each drive's page shows besides: the
// listing on its way, the failure of the last listing and the folder
// operation under way. A listing failure keeps the folder that is shown (a
// refusal of the server empties it, as what it showed may no longer be the
// person's to see), shows a toast naming the drive and is kept, so that the
// page can say why where the files would be.
//
// Each drive has one listing that counts, its latest: a listing of the same
// folder asked for while one is on its way joins it; one of another folder
// takes its place, and what the one it replaced brings (a folder, a failure)
// is dropped.
class PanSelectNotifier : public Notifier<QList<PanSelectorData>> {
    Q_OBJECT
public:
    // How a listing meets one of the same folder of the drive already on its
    // way: joins it (a person's repeated clicks), or replaces it with one
    // asked now (what changed on the server since must show).
    enum class Listing { join, fresh };

    // Why the last listing of a drive failed.
    struct Failure {
        QString path;         // the folder it asked for
        QString reason;       // the sentence after "无法读取目录：<path>，"
        bool refused = false; // the server refused the drive's credentials or access

        bool operator==(const Failure &) const = default;
        // "无法读取目录：<path>，<reason>"
        QString text() const;
    };

    std::optional<PanSelectorData> getPanSelectorData(const QString &key) const;
    // Lists `path` and makes it the drive's current folder; answers whether
    // it did (false too when a later listing of the drive replaced it).
    QFuture<bool> selectFolder(const WebDavClient &client, const QString &path, Listing how = Listing::join);
    // Lists the current folder again (or "/"); with a target, only when it is
    // the folder shown, and not while the person is opening another (a
    // listing of another folder is on its way). Does not wait.
    void selectCurrent(const WebDavClient &client, const std::optional<QString> &targetPath = std::nullopt,
                       Listing how = Listing::join);
    void selectCurrentParentDir(const WebDavClient &client);
    // After an upload into `folder` has finished: lists the shown folder
    // again when the file went into it, or into a folder below it whose
    // first step down the shown folder does not list yet (the upload made
    // it); not while another folder of the drive is being opened. Does not wait.
    void refreshAfterUpload(const WebDavClient &client, const QString &folder);
    // Ends the listings of a drive that left the list: their connections
    // close and nothing they bring is shown.
    void dropListings(const QString &key);

    // The failure of the drive's last listing; none once one succeeds.
    std::optional<Failure> failure(const QString &key) const;
    // Whether a listing of the drive is on its way, and of which folder.
    bool isListing(const QString &key) const { return m_flights.contains(key); }
    QString listingPath(const QString &key) const;

    // A folder operation of the drive under way: its busy text ("删除中...")
    // shows on the drive's page alone. begin answers a ticket that end takes,
    // so that an operation ends only its own text.
    int beginOperation(const QString &key, const QString &busyText);
    void endOperation(const QString &key, int ticket);
    QString operation(const QString &key) const;

signals:
    void failuresChanged();
    // A listing of a drive started or ended.
    void listingsChanged();
    void operationsChanged();

protected:
    QList<PanSelectorData> build() override;

private:
    struct Run;
    // The listing of a drive that counts: the one asked for last.
    struct Flight {
        std::shared_ptr<Run> run;
        QFuture<bool> future;
        // Holds the listing's connection: the flight that goes closes it.
        std::optional<WebDavClient> client;
    };
    struct Operation {
        int ticket = 0;
        QString busyText;
    };

    // Once `future` has ended: `next` with its result, else failed() or
    // cancelled() for the run.
    template <class T, class F>
    void whenEnded(QFuture<T> future, std::shared_ptr<Run> run, F next);
    void collectRecords(std::shared_ptr<Run> run, QList<DavEntry> files);
    // Every end of a listing comes here once: its folder, or why not.
    void listed(std::shared_ptr<Run> run, PanSelectorData data);
    void failed(std::shared_ptr<Run> run, const std::exception &error);
    void cancelled(std::shared_ptr<Run> run);
    // Whether the run is the drive's latest; it then stops counting as on its way.
    bool land(const std::shared_ptr<Run> &run);
    void setFailure(const QString &key, const std::optional<Failure> &failure);

    std::unique_ptr<PanEntityDao> m_dao;
    QHash<QString, Flight> m_flights;
    QHash<QString, Failure> m_failures;
    QHash<QString, Operation> m_operations;
    quint64 m_runs = 0;
    int m_tickets = 0;
};

inline const NotifierProvider<PanSelectNotifier> panSelectProvider{"panSelectProvider"};

} // namespace kvr
