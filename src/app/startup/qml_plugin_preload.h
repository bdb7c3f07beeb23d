#pragma once

namespace kvr {

// Starts loading, on a short-lived thread of its own, the libraries of the QML
// modules the root view imports (Qt Quick Controls with the Fusion style it
// falls back on, Layouts, Window). The engine's loader thread loads them
// again when it compiles the root view and then finds them mapped and
// relocated. Does nothing when an import path is set in the environment: the
// engine might then load other copies of them.
void preloadQmlPlugins();

} // namespace kvr
