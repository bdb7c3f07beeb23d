/*
 * Registers the storage pages' classes as creatable types of Qinghedu.State 1.0, so each QML
 * element that names one gets its own object, built by the default constructor.
 */
#include "home/storage/storage_qml.h"

#include "home/storage/file_helper_settings_model.h"
#include "home/storage/storage_access_form.h"
#include "home/storage/storage_access_manager_model.h"

#include <QQmlEngine>

namespace kvr {

void registerStorageQmlTypes(Container &)
{
    qmlRegisterType<StorageAccessManagerModel>("Qinghedu.State", 1, 0, "StorageAccessManagerModel");
    qmlRegisterType<StorageAccessForm>("Qinghedu.State", 1, 0, "StorageAccessForm");
    qmlRegisterType<FileHelperSettingsModel>("Qinghedu.State", 1, 0, "FileHelperSettingsModel");
}

} // namespace kvr
