/*
 * Runs a page that offers the outbox entries through the application's own server. start() sets
 * "initializing", restarts the server with the wanted encryption, hands it the files and ends in
 * "running" or "error". leave() sets "stopping", restarts the server from the settings and then
 * emits left(). Both raise a generation number, by which the delayed steps of a start notice that
 * they have been overtaken. The request rows are rebuilt from the server's state whenever that
 * changes.
 */
#include "home/websend/web_send_page_model.h"

#include "core/i18n/error_text.h"
#include "core/i18n/translations.h"
#include "core/logging/logger.h"
#include "core/navigation/snack_bar_notifier.h"
#include "core/settings/settings_notifier.h"
#include "nearby/device_full_info.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

namespace kvr {

static const Logger log("WebSendPage");

namespace {

constexpr int kStartPauseMs = 500;
// Used twice, before the revert and after it, so leaving takes at least 500 ms plus the restart.
constexpr int kLeavePauseMs = 250;

// An outbox entry, back as the file it stands for.
CrossFile crossFileOf(const OutboxEntry &entry)
{
    CrossFile f;
    f.name = entry.name;
    // A type name that is not known becomes `other`, so the entry is still offered.
    f.fileType = enumFromName<FileType>(entry.fileType).value_or(FileType::other);
    f.size = entry.size;
    if (!entry.path.isEmpty()) {
        f.path = entry.path;
        const QFileInfo info(entry.path);
        // A file that has gone since keeps its path but gets no modification time.
        if (info.exists())
            f.lastModifiedMilli = info.lastModified().toMSecsSinceEpoch();
    }
    // A text entry carries its content in memory as UTF-8. The size above is the entry's own and
    // is not counted again from these bytes.
    if (entry.isText)
        f.bytes = entry.text.toUtf8();
    return f;
}

} // namespace

WebSendPageModel::WebSendPageModel(QObject *parent) : WebSendPageModel(Container::global(), parent) {}

WebSendPageModel::WebSendPageModel(Container &container, QObject *parent)
    : QObject(parent), m_container(&container),
      m_requests(new MapRowModel(
          {"sessionId", "deviceInfo", "ip", "waiting", "brokenOff"},
          [](const QVariantMap &row) { return row.value(QStringLiteral("sessionId")).toString(); }, this))
{
    connect(&container.read(serverProvider), &NotifierBase::stateChanged, this, &WebSendPageModel::changed);
    connect(&container.read(serverProvider), &NotifierBase::stateChanged, this, &WebSendPageModel::refreshRequests);
    connect(&container.read(networkStateProvider), &NotifierBase::stateChanged, this, &WebSendPageModel::changed);
    // The signals report only later changes, so requests that are already there are read now.
    refreshRequests();
}

void WebSendPageModel::setFiles(const QList<OutboxEntry> &files)
{
    m_files = files;
    emit filesChanged();
}

void WebSendPageModel::setPageState(const QString &state)
{
    m_pageState = state;
    emit changed();
}

QStringList WebSendPageModel::addresses() const
{
    const auto &server = m_container->read(serverProvider).state();
    if (!server)
        return {};
    QStringList result;
    const QString scheme = m_encrypted ? QStringLiteral("https") : QStringLiteral("http");
    // One address for each local IP, on the port the server state names rather than the one in the
    // settings. With encryption on and two local IPs, this gives two https addresses.
    for (const QString &ip : m_container->read(networkStateProvider).state().localIps)
        result << QStringLiteral("%1://%2:%3").arg(scheme, ip).arg(server->port);
    return result;
}

QObject *WebSendPageModel::requests() const { return m_requests; }

void WebSendPageModel::refreshRequests()
{
    const auto &server = m_container->read(serverProvider).state();
    QList<QVariantMap> rows;
    if (server && server->webSendState) {
        for (const WebSendSession &s : server->webSendState->sessions)
            rows.append(QVariantMap{{QStringLiteral("sessionId"), s.sessionId},
                                    {QStringLiteral("deviceInfo"), s.deviceInfo},
                                    {QStringLiteral("ip"), s.ip},
                                    {QStringLiteral("waiting"), s.waiting()},
                                    {QStringLiteral("brokenOff"), !s.brokenFileIds.isEmpty()}});
    }
    // Also called with no rows, so that old requests disappear once the server or its web send has
    // ended.
    m_requests->setRows(rows);
}

int WebSendPageModel::pendingCount() const
{
    const auto &server = m_container->read(serverProvider).state();
    // -1 says that no web send is running; 0 says that one is running and nobody is waiting.
    if (!server || !server->webSendState)
        return -1;
    int count = 0;
    for (const WebSendSession &s : server->webSendState->sessions)
        count += s.waiting() ? 1 : 0;
    return count;
}

void WebSendPageModel::start(bool encrypted)
{
    if (m_pageState == QStringLiteral("stopping"))
        return; // the page is being left: its server is not started again
    // Outdates an earlier start, whether it is still in its pause or already restarting: only the
    // newest may set the page's state.
    const quint64 generation = ++m_generation;
    m_encrypted = encrypted;
    m_startError.clear();
    setPageState(QStringLiteral("initializing"));

    QList<CrossFile> files;
    for (const OutboxEntry &entry : std::as_const(m_files))
        files << crossFileOf(entry);

    // The files and the encryption are captured by value, so a change to m_files during the pause
    // does not alter what this start serves.
    QTimer::singleShot(kStartPauseMs, this, [this, generation, encrypted, files] {
        if (generation != m_generation)
            return;
        const int port = m_container->read(settingsProvider).state().port;
        const QString alias = m_container->read(deviceFullInfoProvider).state().alias;
        ServerNotifier &server = m_container->read(serverProvider);
        // Kept so that leave() can wait for the whole chain, including the hand-over of the files.
        m_starting = server.restartServer(alias, encrypted, port)
                         .then(this,
                               [this, generation, files](const std::optional<ServerState> &) {
                                   // Left meanwhile: the settings' server comes back, not this one.
                                   if (generation != m_generation)
                                       return QtFuture::makeReadyFuture();
                                   // This is itself a future; unwrap() makes the chain wait for
                                   // it, so "running" is set only after the files are in place,
                                   // and a failure here also reaches onFailed().
                                   return m_container->read(serverProvider).initializeWebSend(files);
                               })
                         .unwrap()
                         .then(this,
                               [this, generation] {
                                   if (generation == m_generation)
                                       setPageState(QStringLiteral("running"));
                               })
                         .onFailed(this, [this, generation](const std::exception &e) {
                             // Takes failures of the restart and of the hand-over alike. An
                             // outdated start is still logged, but no longer changes the page.
                             log.warning(QStringLiteral("Web send could not start"), QString::fromUtf8(e.what()));
                             if (generation != m_generation)
                                 return;
                             // Set before the state, because setPageState() emits changed() and a
                             // listener may read the error at once.
                             m_startError = errorText(e);
                             setPageState(QStringLiteral("error"));
                         });
    });
}

void WebSendPageModel::leave()
{
    // A second call while stopping is ignored, so one leave brings one revert and one left().
    if (m_pageState == QStringLiteral("stopping"))
        return;
    // Outdates a start still in its pause. Leaving 100 ms after start() begins the revert at 350
    // ms; the start's timer fires at 500 ms, finds another generation and does not touch the
    // server.
    ++m_generation;
    setPageState(QStringLiteral("stopping"));
    QTimer::singleShot(kLeavePauseMs, this, [this] {
        // A restart still under way finishes first, so that the revert is the last.
        if (m_starting.isRunning())
            m_starting.then(this, [this] { revert(); });
        else
            revert();
    });
}

void WebSendPageModel::revert()
{
    m_container->read(serverProvider)
        .restartServerFromSettings()
        .onFailed(this,
                  [](const std::exception &e) {
                      log.warning(QStringLiteral("Server restart failed"), QString::fromUtf8(e.what()));
                      showSnackBar(errorText(e));
                      // An empty result puts the chain back on its normal path, so left() follows
                      // a failed restart too and the page is not stuck in "stopping".
                      return std::optional<ServerState>();
                  })
        .then(this, [this](const std::optional<ServerState> &) {
            QTimer::singleShot(kLeavePauseMs, this, [this] { emit left(); });
        });
}

void WebSendPageModel::accept(const QString &sessionId)
{
    // The row is not touched here: the list changes only when the server reports a new state and
    // refreshRequests() reads it.
    m_container->read(serverProvider).acceptWebSendRequest(sessionId);
}

void WebSendPageModel::decline(const QString &sessionId)
{
    m_container->read(serverProvider).declineWebSendRequest(sessionId);
}

void WebSendPageModel::copy(const QString &address)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    showSnackBar(t().text({"general", "已复制到剪贴板"}));
}

} // namespace kvr
