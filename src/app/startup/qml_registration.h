#pragma once

#include <QList>
#include <QUrl>

#include <memory>

class QQmlApplicationEngine;
class QQmlComponent;

namespace kvr {

class Container;

// Chooses how QML runs its script code; call before the first engine exists.
// Qt 6.4's JIT compiler leaves stale values on the script stack that the
// garbage collector then follows: a window that had run for a while crashed
// in a collection. The screens keep their logic in C++, so the interpreter
// costs nothing a person notices.
void prepareQmlRuntime();

// Makes the objects the screens reach as QML singletons, as children of the
// container (the types and singletons themselves are declared in
// qml_types.h). QML reaches every notifier through the Providers singleton
// (Providers.watch("settingsProvider")) and the texts through Translations,
// the engine's translation provider.
void registerQmlTypes(Container &container);

// Prepares the engine for the root view (the toolkit's locale, the import
// path, the network image cache) and starts compiling the root view's
// document and everything it imports on the engine's loader thread. Nothing
// it compiles needs the singletons; only creating the view does. The returned
// component holds the compile until loadRootView has used it.
std::unique_ptr<QQmlComponent> startLoadingRootView(QQmlApplicationEngine &engine);

// Creates the root view (Main.qml) from the program's resources, waiting for
// a compile startLoadingRootView began; false when it could not be created.
// The documents `views`, which the root's objects load by URL as they are
// made, compile on the loader thread meanwhile: they start once the root's
// own compile is done, which they would otherwise delay.
bool loadRootView(QQmlApplicationEngine &engine, const QList<QUrl> &views);

} // namespace kvr
