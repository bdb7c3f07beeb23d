#pragma once

#include "model/record/record.h"
#include "core/i18n/texts.h"

#include <QList>
#include <QString>

namespace kvr {

// The sources of what to send that the chat input and the drive browser offer.
enum class FilePickerOption { file, folder, clipboard };
KVR_ENUM(FilePickerOption, file, folder, clipboard)

namespace texts {
inline constexpr TextKey pickerFile{"filePicker", "文件"};
inline constexpr TextKey pickerFolder{"filePicker", "文件夹"};
inline constexpr TextKey pickerClipboard{"filePicker", "剪贴板"};
} // namespace texts

// The option's menu label in the current locale.
QString filePickerOptionLabel(FilePickerOption option);

// file, folder, and clipboard when `clipboard` is set and the conversation is
// not a cloud chat.
QList<FilePickerOption> getOptionsForPlatform(bool clipboard, bool isCloudChat = false);

} // namespace kvr
