#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/transfer/file_dto.h"

#include <QMap>

namespace kvr {

// One file the user accepts from an offer and the name it is saved under
// (QML: `selectedReceivingFile`).
struct SelectedReceivingFile {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
public:
    QString id;
    QString name;

    bool operator==(const SelectedReceivingFile &) const = default;
};
KVR_RECORD(SelectedReceivingFile, (id, name))

// The receive page's choice of files and names, in its order; handed to
// ServerNotifier::acceptFileRequest as the answer to the waiting offer.
// QML: the singleton `ReceiveSelection`.
class SelectedReceivingFilesNotifier : public KVR_TYPED_NOTIFIER(QList<SelectedReceivingFile>) {
    Q_OBJECT
    Q_PROPERTY(QList<kvr::SelectedReceivingFile> state READ state NOTIFY stateChanged)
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
