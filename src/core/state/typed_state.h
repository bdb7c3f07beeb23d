#pragma once

#include "core/state/notifier.h"

#include <optional>

namespace kvr {

// The base of a notifier that QML sees by its own type (a singleton), most
// often to read its state by type:
//     class SettingsNotifier : public KVR_TYPED_NOTIFIER(SettingsState) {
//         Q_OBJECT
//         Q_PROPERTY(kvr::SettingsState state READ state NOTIFY stateChanged)
// moc (and through it qmllint) sees NotifierBase, the QObject the template
// derives from (Notifier<S> adds no meta-object of its own), so the QML tools
// know the notifier as a QObject with `stateChanged`; the compiler sees
// Notifier<S>. The name is qualified: qmltyperegistrar finds a base class
// only by its full name.
#ifdef Q_MOC_RUN
#define KVR_TYPED_NOTIFIER(State) kvr::NotifierBase
#else
#define KVR_TYPED_NOTIFIER(State) Notifier<State>
#endif

// A state that QML reads by type (a Q_GADGET with a property per field)
// shows each field as the generic state map does: enumerations by name, and
// an empty optional as null.
template <class T>
QVariant qmlOptional(const std::optional<T> &value)
{
    return value ? toQmlValue(*value) : QVariant::fromValue(nullptr);
}

} // namespace kvr
