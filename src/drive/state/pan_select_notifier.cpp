#include "drive/state/pan_select_notifier.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/util/path_folder.h"
#include "database/database_holder.h"
#include "drive/state/pan_loading_notifier.h"

#include <QPromise>

namespace kvr {

static const Logger log("PanSelectNotifier");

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

QFuture<bool> PanSelectNotifier::selectFolder(const WebDavClient &client, const QString &path)
{
    auto &loading = container().read(panLoadingProvider);
    loading.setProgress(client.key());
    loading.setFinish(client.key());

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const QString key = client.key();
    ++m_listings[key];
    emit listingsChanged();
    const auto failed = [this, promise, path, key](const Error &error) {
        container().read(panLoadingProvider).setFail();
        log.warning(QStringLiteral("unable read path: ") + path + QStringLiteral(", exceptinon = ") + error.message());
        // a refusal is no missing folder, nor is a server that stopped
        // answering: each says so, and why
        const bool refused = error.errorKind() == ErrorKind::unauthorized || error.errorKind() == ErrorKind::forbidden;
        if (refused)
            setRefusal(key, errorText(error));
        QString why = QStringLiteral("，可能路径不存在，或者网络异常");
        if (refused)
            why = QStringLiteral("，服务器拒绝访问：") + errorText(error);
        else if (error.errorKind() == ErrorKind::noAnswer)
            why = QStringLiteral("，") + errorText(error);
        listingEnded(key);
        showToast(QStringLiteral("无法读取目录：") + path + why);
        promise->addResult(false);
        promise->finish();
    };
    client.readDir(path)
        .then(this,
              [this, promise, key, path, failed, client](QList<DavEntry> files) {
                  sortDavEntries(files);
                  auto lookup = std::make_shared<Lookup>();
                  lookup->data = {key, path, files, {}};
                  lookup->promise = promise;
                  lookup->failed = failed;
                  collectRecords(lookup);
              })
        .onFailed(this, [failed](const Error &e) { failed(e); });
    return promise->future();
}

void PanSelectNotifier::collectRecords(std::shared_ptr<Lookup> lookup)
{
    QStringList paths;
    for (const DavEntry &e : lookup->data.files)
        paths.append(e.path);
    // A local copy belongs to this drive's file at that path, not to a file
    // of the same path on another drive.
    m_dao->getPanLocalEntities(lookup->data.key, paths)
        .then(this,
              [this, lookup](const QHash<QString, QList<PanLocalEntity>> &records) {
                  // A transfer that has not ended well (a refused upload, a
                  // download still on its way) has no local path yet and is
                  // no local copy of the server's file; the oldest record of
                  // a finished one is.
                  for (const DavEntry &e : lookup->data.files) {
                      const auto it = records.constFind(e.path);
                      if (it == records.constEnd())
                          continue;
                      for (const PanLocalEntity &record : *it) {
                          if (!record.localPath.value_or(QString()).isEmpty()) {
                              lookup->data.localEntities.append(record);
                              lookup->data.localEntities.last().id = 0;
                              break;
                          }
                      }
                  }
                  QList<PanSelectorData> list = state();
                  bool replaced = false;
                  for (auto &entry : list) {
                      if (entry.key == lookup->data.key) {
                          entry = lookup->data;
                          replaced = true;
                          break;
                      }
                  }
                  if (!replaced)
                      list.prepend(lookup->data);
                  setRefusal(lookup->data.key, {});
                  setState(list);
                  listingEnded(lookup->data.key);
                  lookup->promise->addResult(true);
                  lookup->promise->finish();
              })
        .onFailed(this, [lookup](const Error &e) { lookup->failed(e); });
}

void PanSelectNotifier::setRefusal(const QString &key, const QString &refusal)
{
    if (m_refusals.value(key) == refusal)
        return;
    if (refusal.isEmpty())
        m_refusals.remove(key);
    else
        m_refusals.insert(key, refusal);
    emit refusalsChanged();
}

void PanSelectNotifier::listingEnded(const QString &key)
{
    if (--m_listings[key] <= 0)
        m_listings.remove(key);
    emit listingsChanged();
}

void PanSelectNotifier::selectCurrent(const WebDavClient &client, const std::optional<QString> &targetPath)
{
    const auto data = getPanSelectorData(client.key());
    if (!targetPath) {
        selectFolder(client, data ? data->getSelectPath() : QStringLiteral("/"));
        return;
    }
    if (data && PathFolder::isSameDir(data->getSelectPath(), *targetPath))
        selectFolder(client, *targetPath);
}

void PanSelectNotifier::selectCurrentParentDir(const WebDavClient &client)
{
    if (const auto data = getPanSelectorData(client.key()))
        selectFolder(client, data->getParentPath());
}

void PanSelectNotifier::refreshAfterUpload(const WebDavClient &client, const QString &folder)
{
    const auto data = getPanSelectorData(client.key());
    if (!data)
        return;
    if (PathFolder::isSameDir(data->getSelectPath(), folder)) {
        selectFolder(client, folder);
        return;
    }
    const QString shown = data->getSelectPath();
    if (!folder.startsWith(shown))
        return;
    const QString child = shown + folder.mid(shown.size()).section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    for (const DavEntry &e : data->files) {
        if (e.isDir && PathFolder::isSameDir(e.path, child))
            return;
    }
    selectFolder(client, shown);
}

} // namespace kvr
