/*
 * Keeps the ordered list of files the user accepts, each with the name to save it under. Every
 * change copies the current list, edits the copy and publishes it whole through setState. An id
 * stands in the list once at most, because adding a file first looks for its id. selection()
 * finally turns the list into the map that answers the offer.
 */
#include "nearby/server/selected_receiving_files_notifier.h"

#include "core/state/container.h"
#include "nearby/transfer/file_path_string_ext.h"

#include <QUuid>

#include <algorithm>

namespace kvr {

void SelectedReceivingFilesNotifier::setFiles(const QList<FileDto> &files)
{
    QList<SelectedReceivingFile> next;
    // An id that comes twice keeps its first place in the list but takes the later name.
    for (const FileDto &file : files) {
        const SelectedReceivingFile entry{file.id, file.fileName};
        auto existing = std::find_if(next.begin(), next.end(), [&](const auto &e) { return e.id == file.id; });
        if (existing != next.end())
            *existing = entry;
        else
            next.append(entry);
    }
    setState(next);
}

void SelectedReceivingFilesNotifier::select(const FileDto &file)
{
    QList<SelectedReceivingFile> next = state();
    auto existing = std::find_if(next.begin(), next.end(), [&](const auto &e) { return e.id == file.id; });
    if (existing != next.end())
        existing->name = file.fileName;
    else
        next.append({file.id, file.fileName});
    setState(next);
}

void SelectedReceivingFilesNotifier::unselect(const QString &fileId)
{
    QList<SelectedReceivingFile> next = state();
    next.removeIf([&](const auto &e) { return e.id == fileId; });
    setState(next);
}

void SelectedReceivingFilesNotifier::rename(const QString &fileId, const QString &name)
{
    QList<SelectedReceivingFile> next = state();
    auto existing = std::find_if(next.begin(), next.end(), [&](const auto &e) { return e.id == fileId; });
    // Thrown before setState, so a failed rename leaves the published list as it was.
    if (existing == next.end())
        throw StateError(QStringLiteral("File %1 is not selected").arg(fileId));
    existing->name = name;
    setState(next);
}

void SelectedReceivingFilesNotifier::applyRandom()
{
    QList<SelectedReceivingFile> next = state();
    for (auto &entry : next)
        entry.name = FilePathStringExt::withFileNameKeepExtension(entry.name,
                                                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    setState(next);
}

void SelectedReceivingFilesNotifier::applyCounter(bool padZero, const QString &prefix, bool sortFirst)
{
    QList<SelectedReceivingFile> next = state();
    // Sorting also changes the published order. Names compare by character code, so "a10" comes
    // before "a2"; equal names keep their order.
    if (sortFirst)
        std::stable_sort(next.begin(), next.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    // Digits of the highest number: 12 files give width 2, so "01" to "12"; with 9 files the
    // padding adds nothing.
    const int width = int(QString::number(next.size()).size());
    for (int i = 0; i < next.size(); ++i) {
        QString number = QString::number(i + 1);
        if (padZero)
            number = number.rightJustified(width, QLatin1Char('0'));
        next[i].name = FilePathStringExt::withFileNameKeepExtension(next[i].name, prefix + number);
    }
    setState(next);
}

QMap<QString, QString> SelectedReceivingFilesNotifier::selection() const
{
    // QMap orders by id, so the list's order is not passed on.
    QMap<QString, QString> map;
    for (const auto &entry : state())
        map.insert(entry.id, entry.name);
    return map;
}

} // namespace kvr
