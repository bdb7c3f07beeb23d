/*
 * Puts the state container and the translations into the QML module Qinghedu.State as singletons,
 * then lets the shell add its own types.
 */
#include "core/startup/qml_registration.h"

#include "core/i18n/translation_provider.h"
#include "core/shell/shell_qml.h"
#include "core/state/container.h"

#include <QQmlEngine>

namespace kvr {

void registerQmlTypes(Container &container, TranslationProvider *translations)
{
    qmlRegisterUncreatableType<NotifierBase>("Qinghedu.State", 1, 0, "Notifier",
                                             QStringLiteral("Notifiers come from Providers.watch()"));
    // QML does not take ownership of these instances, so both must outlive the engine.
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Providers", &container);
    qmlRegisterSingletonInstance("Qinghedu.State", 1, 0, "Translations", translations);
    registerShellQmlTypes(container);
}

} // namespace kvr
