#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "nearby/transfer/file_dto.h"

#include <QMap>

namespace kvr {

// One file the user accepts from an offer and the name it is saved under.
struct SelectedReceivingFile {
    QString id;
    QString name;

    bool operator==(const SelectedReceivingFile &) const = default;
};
KVR_RECORD(SelectedReceivingFile, (id, name))

// The receive page's choice of files and names, in its order; handed to
// ServerNotifier::acceptFileRequest as the answer to the waiting offer.
class SelectedReceivingFilesNotifier : public Notifier<QList<SelectedReceivingFile>> {
    Q_OBJECT
public:
    // Every file under its offered name, in the given order.
    void setFiles(const QList<FileDto> &files);
    // Adds the file (or resets its name) under its offered name.
    void select(const FileDto &file);
    Q_INVOKABLE void unselect(const QString &fileId);
    // Throws StateError when the file is not selected.
    Q_INVOKABLE void rename(const QString &fileId, const QString &name);
    // Each name becomes a new UUID, "." and its extension.
    Q_INVOKABLE void applyRandom();
    // Each name becomes prefix + running number + "." + its extension.
    Q_INVOKABLE void applyCounter(bool padZero, const QString &prefix, bool sortFirst);

    // The answer to the offer: file id → name.
    QMap<QString, QString> selection() const;

protected:
    QList<SelectedReceivingFile> build() override { return {}; }
};

inline const NotifierProvider<SelectedReceivingFilesNotifier> selectedReceivingFilesProvider{
    "selectedReceivingFilesProvider"};

} // namespace kvr
