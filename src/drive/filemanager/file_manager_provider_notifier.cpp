#include "drive/filemanager/file_manager_provider_notifier.h"

#include "core/logging/logger.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_entity_dao.h"
#include "database/daos/pan_entity_dao.h"
#include "database/database_holder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace kvr {

static const Logger log("FileManagerProviderNotifier");

namespace {

// Which of the paths hold a file, checked off the main thread.
QFuture<QList<bool>> checkExistence(QStringList paths)
{
    auto promise = std::make_shared<QPromise<QList<bool>>>();
    QFuture<QList<bool>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, paths = std::move(paths)] {
        QList<bool> present;
        present.reserve(paths.size());
        for (const QString &path : paths)
            present.append(!path.isEmpty() && QFileInfo::exists(path));
        promise->addResult(present);
        promise->finish();
    });
    return future;
}

// Waits for every deletion; the first one that failed fails the result.
QFuture<void> awaitAll(QList<QFuture<int>> deletions, QObject *context)
{
    if (deletions.isEmpty())
        return QtFuture::makeReadyFuture();
    return QtFuture::whenAll(deletions.begin(), deletions.end()).then(context, [](const QList<QFuture<int>> &done) {
        for (const QFuture<int> &f : done)
            f.result(); // rethrows the deletion's error
    });
}

} // namespace

// One refresh's own rows and results, so that overlapping refreshes never mix.
struct FileManagerProviderNotifier::Scan {
    QList<MessageEntityTbData> lanRows;
    QList<LocalMsgDataTbData> messages;
    QList<LocalFileMsgTbData> fileRows;
    QList<PanLocalEntityTbData> panRows;
    QList<FileManagerEntry> candidates;
    // Whether a candidate's record goes when its file is missing: only a file
    // that was on this device can have vanished. A cloud file that was never
    // downloaded keeps its row, so its conversation can still fetch it.
    QList<bool> forgettable;
};

FileManagerProviderNotifier::FileManagerProviderNotifier() = default;
FileManagerProviderNotifier::~FileManagerProviderNotifier() = default;

QList<FileManagerEntry> FileManagerProviderNotifier::build()
{
    AppDatabase &db = DatabaseHolder::get();
    m_messageEntityDao = std::make_unique<MessageEntityDao>(db);
    m_panEntityDao = std::make_unique<PanEntityDao>(db);
    m_fileHelperDao = std::make_unique<LocalFileMsgDao>(db);
    m_fileHelperMsgDao = std::make_unique<LocalMsgDao>(db);
    return {};
}

QFuture<void> FileManagerProviderNotifier::refreshData()
{
    auto scan = std::make_shared<Scan>();
    // The database thread runs the reads in this order.
    auto lan = m_messageEntityDao->getFileRows();
    auto messages = m_fileHelperMsgDao->getAll();
    auto files = m_fileHelperDao->getAll();
    auto pan = m_panEntityDao->getAll();
    return pan
        .then(this,
              [scan, lan, messages, files](const QList<PanLocalEntityTbData> &panRows) {
                  scan->lanRows = lan.result();
                  scan->messages = messages.result();
                  scan->fileRows = files.result();
                  scan->panRows = panRows;

                  for (const auto &row : scan->lanRows) {
                      scan->candidates.append(FileManagerEntry::fromCorvane(row));
                      scan->forgettable.append(!row.path.isEmpty());
                  }
                  QHash<QString, const LocalMsgDataTbData *> byMsgId;
                  byMsgId.reserve(scan->messages.size());
                  for (const auto &message : scan->messages)
                      byMsgId.insert(message.msgId, &message);
                  for (const auto &row : scan->fileRows) {
                      const LocalMsgDataTbData *message = byMsgId.value(row.msgId);
                      // No message, or a text message: neither listed nor deleted.
                      if (!message || message->msgType == 0)
                          continue;
                      scan->candidates.append(FileManagerEntry::fromFileHelper(row, *message));
                      const bool wasHere = row.isUpload || row.fileHandleState == 2;
                      scan->forgettable.append(wasHere && !row.fileLocalPath.isEmpty());
                  }
                  for (const auto &row : scan->panRows) {
                      scan->candidates.append(FileManagerEntry::fromPanLocalEntity(row));
                      scan->forgettable.append(!row.localPath.isEmpty());
                  }
                  QStringList paths;
                  paths.reserve(scan->candidates.size());
                  for (const auto &entry : scan->candidates)
                      paths.append(entry.filePath());
                  return checkExistence(paths);
              })
        .unwrap()
        .then(this,
              [this, scan](const QList<bool> &present) {
                  QList<FileManagerEntry> list;
                  list.reserve(scan->candidates.size());
                  qint64 total = 0;
                  QList<QFuture<int>> deletions;
                  QSet<QString> goneMessages;
                  for (qsizetype i = 0; i < scan->candidates.size(); ++i) {
                      const FileManagerEntry &entry = scan->candidates[i];
                      if (present[i]) {
                          list.append(entry);
                          total += entry.fileSize();
                          continue;
                      }
                      if (!scan->forgettable[i])
                          continue;
                      const auto &origin = entry.origin();
                      if (const auto *row = std::get_if<MessageEntityTbData>(&origin)) {
                          if (!goneMessages.contains(row->id)) {
                              goneMessages.insert(row->id);
                              deletions.append(m_messageEntityDao->deleteById(row->id));
                          }
                      } else if (const auto *file = std::get_if<LocalFileMsgTbData>(&origin)) {
                          deletions.append(m_fileHelperDao->deleteById(file->id));
                      } else if (const auto *panRow = std::get_if<PanLocalEntityTbData>(&origin)) {
                          deletions.append(m_panEntityDao->deleteById(panRow->id));
                      }
                  }
                  if (!deletions.isEmpty())
                      log.info(QStringLiteral("Forgetting %1 records of vanished files").arg(deletions.size()));
                  std::stable_sort(list.begin(), list.end(), [](const FileManagerEntry &a, const FileManagerEntry &b) {
                      return a.timestamp() > b.timestamp();
                  });
                  return awaitAll(deletions, this).then(this, [this, list = std::move(list), total]() mutable {
                      m_totalSize = total;
                      publish(std::move(list));
                  });
              })
        .unwrap();
}

QFuture<void> FileManagerProviderNotifier::removeEntry(const FileManagerEntry &entry, bool deleteFile)
{
    QFuture<int> deleted;
    const auto &origin = entry.origin();
    if (const auto *panRow = std::get_if<PanLocalEntityTbData>(&origin))
        deleted = m_panEntityDao->deleteById(panRow->id);
    else if (const auto *file = std::get_if<LocalFileMsgTbData>(&origin))
        deleted = m_fileHelperDao->deleteById(file->id);
    else
        deleted = m_messageEntityDao->deleteByEntityId(std::get<MessageEntityTbData>(origin).entityId);

    return deleted.then(this, [this, entry, deleteFile](int) {
        const QString path = entry.filePath();
        if (deleteFile && !path.isEmpty() && QFileInfo::exists(path)) {
            QFile file(path);
            if (!file.remove())
                log.info(QStringLiteral("delete file error : ") + file.errorString());
        }
        QList<FileManagerEntry> kept;
        kept.reserve(state().size());
        for (const FileManagerEntry &e : state())
            if (e.filePath() != path)
                kept.append(e);
        m_totalSize -= entry.fileSize();
        publish(std::move(kept));
    });
}

void FileManagerProviderNotifier::publish(QList<FileManagerEntry> list)
{
    // The total can change with a list that compares equal: publish it anyway.
    if (list == state())
        emit stateChanged();
    else
        setState(std::move(list));
}

QList<FileManagerEntry> FileManagerProviderNotifier::getMediaEntries() const
{
    QList<FileManagerEntry> media;
    for (const FileManagerEntry &e : state())
        if (e.isMedia())
            media.append(e);
    return media;
}

} // namespace kvr
