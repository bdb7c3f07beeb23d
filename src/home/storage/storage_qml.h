#pragma once

namespace kvr {

class Container;

// The QML types of the object-storage and wide-area settings pages (import
// Qinghedu.State): StorageAccessManagerModel, StorageAccessForm and
// FileHelperSettingsModel.
void registerStorageQmlTypes(Container &container);

} // namespace kvr
