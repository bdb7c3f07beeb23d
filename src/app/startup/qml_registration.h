#pragma once

class QQmlApplicationEngine;

namespace kvr {

class Container;
class TranslationProvider;

// Makes the state container and the notifier types known to QML, in one place:
// QML reaches every notifier through the Providers singleton
// (Providers.watch("settingsProvider")) and the texts through Translations.
void registerQmlTypes(Container &container, TranslationProvider *translations);

// Loads the root view (Main.qml) from the program's resources; false when it
// could not be created.
bool loadRootView(QQmlApplicationEngine &engine);

} // namespace kvr
