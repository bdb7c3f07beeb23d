#pragma once

namespace kvr {

class Container;

// Makes the account screens' singleton `AccountActions` as a child of the
// container; app/startup/qml_types.h declares them for QML.
void createAccountSingletons(Container &container);

} // namespace kvr
