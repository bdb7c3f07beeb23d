#include "drive/state/pan_select_notifier.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/util/path_folder.h"
#include "database/database_holder.h"
#include "drive/state/pan_loading_notifier.h"
#include "drive/state/pan_state_notifier.h"

#include <QFutureWatcher>
#include <QPromise>

namespace kvr {

static const Logger log("PanSelectNotifier");

// One listing: the drive, the folder asked for, and its answer.
struct PanSelectNotifier::Run {
    quint64 id = 0;
    QString key;
    QString path;
    std::shared_ptr<QPromise<bool>> promise;
    bool ended = false;
};

namespace {

bool isRefusal(ErrorKind kind) { return kind == ErrorKind::unauthorized || kind == ErrorKind::forbidden; }

// Why a listing failed, as the sentence after the folder: a refusal is no
// missing folder, nor is a server that stopped answering or cannot be reached.
QString reasonOf(const std::exception &error)
{
    const ErrorKind kind = errorKindOf(error);
    if (isRefusal(kind))
        return QStringLiteral("服务器拒绝访问：") + errorText(error);
    if (kind == ErrorKind::notFound || kind == ErrorKind::other)
        return QStringLiteral("可能路径不存在，或者网络异常");
    return errorText(error);
}

} // namespace

QString PanSelectNotifier::Failure::text() const
{
    return QStringLiteral("无法读取目录：") + path + QStringLiteral("，") + reason;
}

template <class T, class F>
void PanSelectNotifier::whenEnded(QFuture<T> future, std::shared_ptr<Run> run, F next)
{
    // A watcher hears every end of the future: its result, a failure, or no
    // answer at all (its request went away with its connection).
    auto *watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run, next] {
        watcher->deleteLater();
        QFuture<T> ended = watcher->future();
        try {
            ended.waitForFinished(); // throws what it failed with
        } catch (const std::exception &e) {
            return failed(run, e);
        } catch (...) {
            return failed(run, WebDavError(ErrorKind::other, QStringLiteral("Unknown failure")));
        }
        if (ended.resultCount() == 0)
            return cancelled(run);
        next(ended.result());
    });
    watcher->setFuture(future);
}

QList<PanSelectorData> PanSelectNotifier::build()
{
    m_dao = std::make_unique<PanEntityDao>(DatabaseHolder::get());
    return {};
}

std::optional<PanSelectorData> PanSelectNotifier::getPanSelectorData(const QString &key) const
{
    for (const auto &data : state()) {
        if (data.key == key)
            return data;
    }
    return std::nullopt;
}

QFuture<bool> PanSelectNotifier::selectFolder(const WebDavClient &client, const QString &path, Listing how)
{
    const QString key = client.key();
    if (const auto it = m_flights.constFind(key);
        how == Listing::join && it != m_flights.constEnd() && PathFolder::isSameDir(it->run->path, path))
        return it->future;

    auto &loading = container().read(panLoadingProvider);
    loading.setProgress(key);
    loading.setFinish(key);

    auto run = std::make_shared<Run>();
    run->id = ++m_runs;
    run->key = key;
    run->path = path;
    run->promise = std::make_shared<QPromise<bool>>();
    run->promise->start();
    // The listing it replaces, if any, goes with its connection.
    m_flights.insert(key, Flight{run, run->promise->future(), client});
    emit listingsChanged();
    // Every way the listing can end ends it: its folder, a failure of any
    // kind, or its request going away unanswered (its connection closed).
    whenEnded(client.readDir(path), run, [this, run](QList<DavEntry> files) { collectRecords(run, std::move(files)); });
    return run->promise->future();
}

void PanSelectNotifier::collectRecords(std::shared_ptr<Run> run, QList<DavEntry> files)
{
    sortDavEntries(files);
    QStringList paths;
    for (const DavEntry &e : files)
        paths.append(e.path);
    // A local copy belongs to this drive's file at that path, not to a file
    // of the same path on another drive.
    whenEnded(m_dao->getPanLocalEntities(run->key, paths), run,
              [this, run, files](const QHash<QString, QList<PanLocalEntity>> &records) {
                  PanSelectorData data{run->key, run->path, files, {}};
                  // A transfer that has not ended well (a refused upload, a
                  // download still on its way) has no local path yet and is
                  // no local copy of the server's file; the oldest record of
                  // a finished one is.
                  for (const DavEntry &e : data.files) {
                      const auto it = records.constFind(e.path);
                      if (it == records.constEnd())
                          continue;
                      for (const PanLocalEntity &record : *it) {
                          if (!record.localPath.value_or(QString()).isEmpty()) {
                              data.localEntities.append(record);
                              data.localEntities.last().id = 0;
                              break;
                          }
                      }
                  }
                  listed(run, std::move(data));
              });
}

bool PanSelectNotifier::land(const std::shared_ptr<Run> &run)
{
    if (run->ended)
        return false;
    run->ended = true;
    const auto it = m_flights.constFind(run->key);
    if (it == m_flights.constEnd() || it->run != run)
        return false;
    m_flights.remove(run->key);
    emit listingsChanged();
    return true;
}

void PanSelectNotifier::listed(std::shared_ptr<Run> run, PanSelectorData data)
{
    const bool latest = land(run);
    if (latest) {
        QList<PanSelectorData> list = state();
        bool replaced = false;
        for (auto &entry : list) {
            if (entry.key == data.key) {
                entry = data;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            list.prepend(data);
        setFailure(data.key, std::nullopt);
        setState(list);
        container().read(panStateProvider).noteListing(data.key, true);
    }
    run->promise->addResult(latest);
    run->promise->finish();
}

void PanSelectNotifier::failed(std::shared_ptr<Run> run, const std::exception &error)
{
    if (run->ended)
        return;
    log.warning(QStringLiteral("unable read path: ") + run->path + QStringLiteral(", exceptinon = ") +
                QString::fromUtf8(error.what()));
    if (land(run)) {
        const QString &key = run->key;
        const ErrorKind kind = errorKindOf(error);
        const Failure failure{run->path, reasonOf(error), isRefusal(kind)};
        container().read(panLoadingProvider).setFail(key);
        if (failure.refused) {
            // What the drive showed is no longer known to be the person's
            // to see: the refusal shows in its place.
            QList<PanSelectorData> list = state();
            for (auto &entry : list) {
                if (entry.key == key && !entry.files.isEmpty()) {
                    entry.files.clear();
                    entry.localEntities.clear();
                    setState(list);
                    break;
                }
            }
        }
        setFailure(key, failure);
        if (kind != ErrorKind::notFound)
            container().read(panStateProvider).noteListing(key, false);
        const QString name = container().read(panStateProvider).driveName(key);
        showToast((name.isEmpty() ? QString() : QStringLiteral("“%1”").arg(name)) + failure.text());
    }
    run->promise->addResult(false);
    run->promise->finish();
}

void PanSelectNotifier::cancelled(std::shared_ptr<Run> run)
{
    if (run->ended)
        return;
    log.info(QStringLiteral("the listing of ") + run->path + QStringLiteral(" ended unanswered"));
    land(run);
    run->promise->addResult(false);
    run->promise->finish();
}

void PanSelectNotifier::dropListings(const QString &key)
{
    // The listing stays on its way until its request, unanswered now, ends it.
    if (const auto it = m_flights.find(key); it != m_flights.end())
        it->client.reset();
}

void PanSelectNotifier::setFailure(const QString &key, const std::optional<Failure> &failure)
{
    const auto it = m_failures.constFind(key);
    if (failure ? (it != m_failures.constEnd() && *it == *failure) : it == m_failures.constEnd())
        return;
    if (failure)
        m_failures.insert(key, *failure);
    else
        m_failures.remove(key);
    emit failuresChanged();
}

std::optional<PanSelectNotifier::Failure> PanSelectNotifier::failure(const QString &key) const
{
    const auto it = m_failures.constFind(key);
    return it == m_failures.constEnd() ? std::nullopt : std::optional(*it);
}

QString PanSelectNotifier::listingPath(const QString &key) const
{
    const auto it = m_flights.constFind(key);
    return it == m_flights.constEnd() ? QString() : it->run->path;
}

int PanSelectNotifier::beginOperation(const QString &key, const QString &busyText)
{
    m_operations.insert(key, {++m_tickets, busyText});
    emit operationsChanged();
    return m_tickets;
}

void PanSelectNotifier::endOperation(const QString &key, int ticket)
{
    const auto it = m_operations.constFind(key);
    if (it == m_operations.constEnd() || it->ticket != ticket)
        return;
    m_operations.remove(key);
    emit operationsChanged();
}

QString PanSelectNotifier::operation(const QString &key) const { return m_operations.value(key).busyText; }

void PanSelectNotifier::selectCurrent(const WebDavClient &client, const std::optional<QString> &targetPath, Listing how)
{
    const auto data = getPanSelectorData(client.key());
    if (!targetPath) {
        selectFolder(client, data ? data->getSelectPath() : QStringLiteral("/"), how);
        return;
    }
    if (!data || !PathFolder::isSameDir(data->getSelectPath(), *targetPath))
        return;
    // the person is opening another folder: that listing is theirs
    if (isListing(client.key()) && !PathFolder::isSameDir(listingPath(client.key()), *targetPath))
        return;
    selectFolder(client, *targetPath, Listing::fresh);
}

void PanSelectNotifier::selectCurrentParentDir(const WebDavClient &client)
{
    if (const auto data = getPanSelectorData(client.key()))
        selectFolder(client, data->getParentPath(), Listing::fresh);
}

void PanSelectNotifier::refreshAfterUpload(const WebDavClient &client, const QString &folder)
{
    const auto data = getPanSelectorData(client.key());
    if (!data)
        return;
    const QString shown = data->getSelectPath();
    if (isListing(client.key()) && !PathFolder::isSameDir(listingPath(client.key()), shown))
        return;
    if (PathFolder::isSameDir(shown, folder)) {
        selectFolder(client, folder, Listing::fresh);
        return;
    }
    if (!folder.startsWith(shown))
        return;
    const QString child = shown + folder.mid(shown.size()).section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    for (const DavEntry &e : data->files) {
        if (e.isDir && PathFolder::isSameDir(e.path, child))
            return;
    }
    selectFolder(client, shown, Listing::fresh);
}

} // namespace kvr
