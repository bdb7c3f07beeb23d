#pragma once

namespace kvr {

class Container;

// Makes the drive screens' models and operations reachable from QML
// (import Qinghedu.State): the singletons `PanList`, `PanActions` and
// `PanFolderActions`, and the types `PanFolderModel`, `PanTransferRows` and
// `PanFormModel`.
void registerPanQmlTypes(Container &container);

} // namespace kvr
