#pragma once

#include "core/state/container.h"
#include "database/daos/select_file_dao.h"
#include "nearby/transfer/cross_file.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace kvr {

// The outbox ("待发文件箱"): the files waiting to be sent, newest first, never
// two with one path. Each entry's name and path are kept in select_file_tb so
// the outbox is rebuilt at the next start. Every change publishes its list
// before its rows are written; failures arrive in the returned futures.
class SelectedSendingFilesNotifier : public Notifier<QList<CrossFile>> {
    Q_OBJECT
public:
    // Rebuilds the saved outbox from the rows whose files still exist.
    QFuture<void> initDataFromLocal();

    // Converts the items in order (one failure fails the call and adds
    // nothing), puts them in front and stores their rows when asked.
    template <class Item>
    QFuture<void> addFiles(const std::function<CrossFile(const Item &)> &convert, const QList<Item> &items,
                           bool saveToLocal = true);

    // Adds every regular file below the folder, named "<folder>/<relative path>";
    // answers how many.
    QFuture<int> addDirectory(const QString &folder);
    // Writes the text to a new ".txt" file and adds it in front, bytes kept.
    QFuture<void> addMessage(const QString &text);
    // Removes every entry with that entry's path and that path's rows.
    QFuture<void> removeFile(const CrossFile &file);
    QFuture<void> removeAt(int index);
    QFuture<void> reset();

protected:
    QList<CrossFile> build() override;

private:
    QFuture<void> addConverted(const QList<CrossFile> &files, bool saveToLocal);
    void refreshList(const QList<CrossFile> &files);
    QFuture<void> batchSaveToLocal(const QList<CrossFile> &files);
    QFuture<void> saveToLocal(const QString &name, const QString &path);
    QFuture<void> removePath(std::optional<QString> path); // by value: callers pass parts of the state

    std::unique_ptr<SelectFileDao> m_dao;
};

template <class Item>
QFuture<void> SelectedSendingFilesNotifier::addFiles(const std::function<CrossFile(const Item &)> &convert,
                                                     const QList<Item> &items, bool saveToLocal)
{
    QList<CrossFile> files;
    try {
        for (const Item &item : items)
            files << convert(item);
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return addConverted(files, saveToLocal);
}

inline const NotifierProvider<SelectedSendingFilesNotifier> selectedSendingFilesProvider{
    "selectedSendingFilesProvider"};

} // namespace kvr
