/*
 * Lists the picker options for a conversation and gives each its translated label.
 */
#include "core/shell/file_picker_option.h"

#include "core/i18n/translations.h"

namespace kvr {

QString filePickerOptionLabel(FilePickerOption option)
{
    switch (option) {
    case FilePickerOption::file: return t().text(texts::pickerFile);
    case FilePickerOption::folder: return t().text(texts::pickerFolder);
    case FilePickerOption::clipboard: return t().text(texts::pickerClipboard);
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new option has no label.
    return {};
}

QList<FilePickerOption> getOptionsForPlatform(bool clipboard, bool isCloudChat)
{
    QList<FilePickerOption> options{FilePickerOption::file, FilePickerOption::folder};
    if (clipboard && !isCloudChat)
        options.append(FilePickerOption::clipboard);
    return options;
}

} // namespace kvr
