#include "drive/filemanager/file_manager_provider_notifier.h"

#include "cloud/account/user_provider.h"
#include "core/logging/logger.h"
#include "core/util/off_main_thread.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_entity_dao.h"
#include "database/daos/pan_entity_dao.h"
#include "database/database_holder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kvr {

static const Logger log("FileManagerProviderNotifier");

namespace {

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

// The size of the files a list holds: a file that several entries name (sent
// twice, received and then uploaded) counts once, with the size its first
// entry records.
qint64 totalOf(const QList<FileManagerEntry> &list)
{
    qint64 total = 0;
    QSet<QString> counted;
    counted.reserve(list.size());
    for (const FileManagerEntry &e : list) {
        if (!counted.contains(e.filePath())) {
            counted.insert(e.filePath());
            total += e.fileSize();
        }
    }
    return total;
}

} // namespace

// One refresh's own rows and results, so that overlapping refreshes never mix.
struct FileManagerProviderNotifier::Scan {
    // The account whose cloud files are listed; the others' rows are left alone.
    qint64 userId = 0;
    QList<MessageEntityTbData> lanRows;
    QList<LocalMsgDataTbData> messages;
    QList<LocalFileMsgTbData> fileRows;
    QList<PanLocalEntityTbData> panRows;

    // The results: the entries whose file is there, newest first, the size
    // of their files, and the records of files that were on this device and
    // are gone.
    QList<FileManagerEntry> list;
    qint64 total = 0;
    QStringList goneMessages;
    QList<qint64> goneFiles;
    QList<qint64> goneDrive;

    // Builds the results from the rows; runs off the main thread.
    void run();
};

void FileManagerProviderNotifier::Scan::run()
{
    list.reserve(lanRows.size() + fileRows.size() + panRows.size());
    // A file that is there is listed; one that is gone is forgotten. A cloud
    // file that was never downloaded is neither: its row stays, so that its
    // conversation can still fetch it.
    auto take = [this](FileManagerEntry entry, auto forget) {
        if (!entry.filePath().isEmpty() && QFileInfo::exists(entry.filePath())) {
            list.append(std::move(entry));
        } else if (!entry.filePath().isEmpty()) {
            forget();
        }
    };
    QSet<QString> goneIds;
    for (const auto &row : lanRows)
        take(FileManagerEntry::fromCorvane(row), [&] {
            if (!goneIds.contains(row.id)) {
                goneIds.insert(row.id);
                goneMessages.append(row.id);
            }
        });
    QHash<QString, const LocalMsgDataTbData *> byMsgId;
    byMsgId.reserve(messages.size());
    for (const auto &message : messages)
        byMsgId.insert(message.msgId, &message);
    for (const auto &row : fileRows) {
        const LocalMsgDataTbData *message = byMsgId.value(row.msgId);
        // No message, a text message or another account's: neither listed
        // nor deleted.
        if (!message || message->msgType == 0 || message->userId != userId)
            continue;
        // The account's record of a local-network transfer (signed in, its
        // files are copied into the conversation with the other device): the
        // file is listed from the local-network history, once, as what it is.
        if (message->sourceType == 1)
            continue;
        // A download that did not finish is not here, whatever its path holds.
        if (!row.namesLocalCopy())
            continue;
        take(FileManagerEntry::fromFileHelper(row, *message), [&] { goneFiles.append(row.id); });
    }
    for (const auto &row : panRows)
        take(FileManagerEntry::fromPanLocalEntity(row), [&] { goneDrive.append(row.id); });
    std::stable_sort(list.begin(), list.end(), [](const FileManagerEntry &a, const FileManagerEntry &b) {
        return a.timestamp() > b.timestamp();
    });
    total = totalOf(list);
}

FileManagerProviderNotifier::FileManagerProviderNotifier() { m_scans.setMaxThreadCount(1); }
FileManagerProviderNotifier::~FileManagerProviderNotifier() = default;

QList<FileManagerEntry> FileManagerProviderNotifier::build()
{
    // The cloud files listed are the signed-in account's: a list already
    // shown is read again for another account.
    auto &session = container().read(userProvider);
    m_userId = session.getUserId();
    connect(&session, &NotifierBase::stateChanged, this, [this, &session] {
        const qint64 userId = session.getUserId();
        if (userId == m_userId)
            return;
        m_userId = userId;
        if (m_refreshes > 0)
            refreshData().onFailed(this, [](const std::exception &e) {
                log.warning(QStringLiteral("The list was not read again for the account"), QString::fromUtf8(e.what()));
            });
    });
    AppDatabase &db = DatabaseHolder::get();
    m_messageEntityDao = std::make_unique<MessageEntityDao>(db);
    m_panEntityDao = std::make_unique<PanEntityDao>(db);
    m_fileHelperDao = std::make_unique<LocalFileMsgDao>(db);
    m_fileHelperMsgDao = std::make_unique<LocalMsgDao>(db);
    return {};
}

QFuture<void> FileManagerProviderNotifier::scanOffMainThread(std::shared_ptr<Scan> scan)
{
    // Building, checking every file on disk and sorting stay off the main
    // thread; the results in scan come back with the finished future.
    return runOffMainThread([scan] { scan->run(); }, m_scans);
}

QFuture<void> FileManagerProviderNotifier::showNewest()
{
    constexpr int kNewest = 60; // rows of each source: three pages and more
    auto scan = std::make_shared<Scan>();
    scan->userId = container().read(userProvider).getUserId();
    const qint64 refreshes = m_refreshes;
    auto lan = m_messageEntityDao->getNewestFileRows(kNewest);
    auto pan = m_panEntityDao->getNewest(kNewest);
    return m_fileHelperMsgDao->getNewestFileMessages(kNewest)
        .then(this,
              [this, scan, lan, pan](const QList<LocalMsgDataTbData> &messages) {
                  scan->lanRows = lan.result();
                  scan->panRows = pan.result();
                  scan->messages = messages;
                  QStringList ids;
                  for (const auto &m : messages)
                      ids.append(m.msgId);
                  return m_fileHelperDao->getByMsgIds(ids);
              })
        .unwrap()
        .then(this,
              [this, scan](const QList<LocalFileMsgTbData> &files) {
                  scan->fileRows = files;
                  return scanOffMainThread(scan);
              })
        .unwrap()
        .then(this,
              [this, scan, refreshes] {
                  // Only before the whole list, and never in its place.
                  if (m_refreshes == refreshes && state().isEmpty())
                      setState(scan->list.mid(0, kNewest));
              })
        // The whole list is read after this, whatever became of it.
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Reading the newest files failed"), QString::fromUtf8(e.what()));
        });
}

QFuture<void> FileManagerProviderNotifier::refreshData()
{
    QFuture<void> first = state().isEmpty() ? showNewest() : QtFuture::makeReadyFuture();
    auto scan = std::make_shared<Scan>();
    scan->userId = container().read(userProvider).getUserId();
    return first
        .then(this,
              [this, scan] {
                  // The database thread runs the reads in this order.
                  auto lan = m_messageEntityDao->getFileRows();
                  auto messages = m_fileHelperMsgDao->getAll();
                  auto files = m_fileHelperDao->getAll();
                  return m_panEntityDao->getAll().then(
                      this, [this, scan, lan, messages, files](const QList<PanLocalEntityTbData> &panRows) {
                          scan->lanRows = lan.result();
                          scan->messages = messages.result();
                          scan->fileRows = files.result();
                          scan->panRows = panRows;
                          return scanOffMainThread(scan);
                      });
              })
        .unwrap()
        .then(this,
              [this, scan] {
                  QList<QFuture<int>> deletions;
                  for (const QString &id : std::as_const(scan->goneMessages))
                      deletions.append(m_messageEntityDao->deleteById(id));
                  for (qint64 id : std::as_const(scan->goneFiles))
                      deletions.append(m_fileHelperDao->deleteById(id));
                  for (qint64 id : std::as_const(scan->goneDrive))
                      deletions.append(m_panEntityDao->deleteById(id));
                  if (!deletions.isEmpty())
                      log.info(QStringLiteral("Forgetting %1 records of vanished files").arg(deletions.size()));
                  return awaitAll(deletions, this).then(this, [this, scan] {
                      ++m_refreshes;
                      m_totalSize = scan->total;
                      publish(std::move(scan->list));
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
        m_totalSize = totalOf(kept);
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
