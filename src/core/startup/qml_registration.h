#pragma once

namespace kvr {

class Container;

// Makes the state container and the notifier types known to QML, in one place:
// QML reaches every notifier through the Providers singleton
// (Providers.watch("settingsProvider")).
void registerQmlTypes(Container &container);

} // namespace kvr
