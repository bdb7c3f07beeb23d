/*
 * Carries out the server buttons and the alias change by calling the server notifier and reacting
 * when its asynchronous work ends. Settings are read at the moment of the call and written back
 * only from the continuation, after the server has answered. Failures are logged with their raw
 * text, and those of starting, restarting and renaming are also shown to the user as errorText
 * words them.
 */
#include "home/settings/server_controls.h"

#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/navigation/snack_bar_notifier.h"
#include "core/settings/settings_notifier.h"
#include "core/state/container.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/scan_facade.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

static const Logger log("ServerControls");

ServerControls::ServerControls(Container &container, QObject *parent) : QObject(parent), m_container(container) {}

void ServerControls::showError(const std::exception &e)
{
    log.warning(QStringLiteral("The server could not be changed"), QString::fromUtf8(e.what()));
    m_container.read(overlayProvider).showToast(errorText(e));
}

void ServerControls::showErrorInSnackBar(const std::exception &e)
{
    log.warning(QStringLiteral("The server could not be changed"), QString::fromUtf8(e.what()));
    m_container.read(snackBarProvider).showSnackBar(errorText(e));
}

void ServerControls::start()
{
    // The handler has to return the same type as the start itself, so a reported failure ends as
    // an empty state.
    m_container.read(serverProvider).startServerFromSettings().onFailed(this, [this](const std::exception &e) {
        showErrorInSnackBar(e);
        return std::optional<ServerState>();
    });
}

void ServerControls::restart()
{
    const auto &settings = m_container.read(settingsProvider).state();
    const QString alias = m_container.read(deviceFullInfoProvider).state().alias;
    m_container.read(serverProvider)
        .restartServer(alias, settings.https, settings.port)
        .then(this,
              [this](const std::optional<ServerState> &state) {
                  // Without a resulting state there is no port to record, so the stored one stays
                  // and portApplied is not emitted.
                  if (!state)
                      return;
                  // Stored before the signal, so whoever handles portApplied already finds the new
                  // port in the settings.
                  m_container.read(settingsProvider).setPort(state->port);
                  emit portApplied(state->port);
              })
        .onFailed(this, [this](const std::exception &e) { showErrorInSnackBar(e); });
}

void ServerControls::stop()
{
    // A failed stop is only logged; unlike start and restart it shows nothing to the user.
    m_container.read(serverProvider).stopServer().onFailed(this, [](const std::exception &e) {
        log.warning(QStringLiteral("Stopping the server failed"), QString::fromUtf8(e.what()));
    });
}

void ServerControls::saveAlias(const QString &text, const QString &original)
{
    // Trimmed before the comparison: " Desk " against the original "Desk" counts as unchanged and
    // does not restart the server.
    const QString alias = text.trimmed();
    // Comes before the comparison, so the alias page closes even when nothing changed, and it does
    // not wait for the restart.
    m_container.read(navigatorProvider).popToRoot();
    if (alias == original)
        return;
    const auto &settings = m_container.read(settingsProvider).state();
    m_container.read(serverProvider)
        .restartServer(alias, settings.https, settings.port)
        .then(this,
              [this, alias](const std::optional<ServerState> &state) {
                  // The alias is stored only after the restart has produced a state. If the
                  // restart fails, this continuation is skipped and showError runs, leaving the
                  // old alias in the settings.
                  if (state)
                      m_container.read(settingsProvider).setAlias(alias);
                  m_container.read(overlayProvider).showToast(QStringLiteral("保存成功！"));
                  m_container.read(scanProvider)->startSmartScan();
              })
        .onFailed(this, [this](const std::exception &e) { showError(e); });
}

} // namespace kvr
