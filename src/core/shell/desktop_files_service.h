#pragma once

#include "core/shell/file_hand_off.h"
#include "model/choice.h"

#include <QObject>
#include <QVariantMap>

namespace kvr {

// The file hand-offs the screens call (import Qinghedu, singleton
// `DesktopFiles`): opening a file with its default application, showing a
// folder in the file manager, the picker options, and the texts of the two
// dialogs that answer a refusal. The folder dialog is QtQuick.Dialogs'; the
// file picker (several files at once) is the screens' FilePickerDialog.
class DesktopFilesService : public QObject {
    Q_OBJECT
public:
    explicit DesktopFilesService(FileHandOff &handOff, QObject *parent = nullptr);

    // Opens the file; when the desktop cannot, emits cannotOpenFile with the
    // dialog's title and text (the screen shows the dialog once) and answers false.
    Q_INVOKABLE bool openFile(const QString &path);
    // Shows the folder, with `fileName` selected when it is not empty.
    Q_INVOKABLE void openFolder(const QString &fileName, const QString &folder);
    // The options of getOptionsForPlatform, each with its label.
    Q_INVOKABLE QList<kvr::Choice> pickerOptions(bool clipboard, bool isCloudChat = false) const;
    // A file dialog failed: emits noPermission with the dialog's texts.
    Q_INVOKABLE void reportDialogFailure(const QString &what, const QString &error);
    // A local path from a dialog's URL ("file:///..."); empty for anything else.
    Q_INVOKABLE QString localPath(const QUrl &url) const;
    // Where a folder dialog opens: `folder` while it exists, else the home folder.
    Q_INVOKABLE QUrl dialogFolder(const QString &folder) const;
    // A location typed into the file picker: {path (absolute and clean),
    // isFolder, exists}.
    Q_INVOKABLE QVariantMap locate(const QString &typed) const;

signals:
    void cannotOpenFile(const QString &path, const QString &title, const QString &text, const QString &closeLabel);
    void noPermission(const QString &title, const QString &text, const QString &closeLabel);

private:
    FileHandOff &m_handOff;
};

} // namespace kvr
