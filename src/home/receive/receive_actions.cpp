/*
 * Carries out the user's choices on an incoming offer by joining three parts: the server notifier
 * holds the session and takes the answer, the selection notifier holds the chosen files and names,
 * and the navigator shows the pages. start() fills the selection, the options page changes it, and
 * accept() sends it. The session is read anew when it is needed, so nothing about the offer is
 * stored here.
 */
#include "home/receive/receive_actions.h"

#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/util/web_link.h"
#include "home/receive/receive_names.h"
#include "nearby/server/selected_receiving_files_notifier.h"
#include "nearby/server/server_notifier.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

namespace kvr {

static const Logger log("ReceivePage");

namespace {

// Returns a copy, so a caller can go on using it after the server's state changes. Empty when
// there is no server state or no session in it.
std::optional<ReceiveSessionState> currentSession(Container &c)
{
    const auto &state = c.read(serverProvider).state();
    return state ? state->session : std::nullopt;
}

// Turns an id from QML into the file of the current session; an id that the session does not hold
// gives nullopt.
std::optional<FileDto> offeredFile(Container &c, const QString &fileId)
{
    const auto session = currentSession(c);
    if (!session || !session->files.contains(fileId))
        return std::nullopt;
    return session->files.value(fileId).file;
}

} // namespace

void ReceiveActions::start()
{
    const auto session = currentSession(m_container);
    if (!session)
        return;
    QList<FileDto> files;
    for (const ReceivingFile &file : session->files)
        files.append(file.file);
    m_container.read(selectedReceivingFilesProvider).setFiles(files);
}

void ReceiveActions::closePage()
{
    auto &nav = m_container.read(navigatorProvider);
    if (nav.depth() > 0)
        nav.pop();
}

void ReceiveActions::accept()
{
    const auto session = currentSession(m_container);
    if (!session || session->sessionId.isEmpty())
        return;
    // The id and the selection are copied before the page closes and the server is answered, so
    // neither step can change what is sent or which session the progress page shows.
    const QString sessionId = session->sessionId;
    const QMap<QString, QString> selection = m_container.read(selectedReceivingFilesProvider).selection();
    // Must come before the push below: closePage() removes the top page, which would otherwise be
    // the new progress page.
    closePage();
    m_container.read(serverProvider).acceptFileRequest(selection);
    m_container.read(navigatorProvider)
        .push(QStringLiteral("ProgressPage"),
              {{QStringLiteral("showAppBar"), false},
               {QStringLiteral("closeSessionOnClose"), true},
               {QStringLiteral("sessionId"), sessionId}});
}

void ReceiveActions::decline()
{
    m_container.read(serverProvider).declineFileRequest();
    closePage();
}

// Leaves out closePage() because the navigator removes the page itself on back; a pop here would
// take away one more page.
void ReceiveActions::declineOnBack() { m_container.read(serverProvider).declineFileRequest(); }

void ReceiveActions::closeMessage()
{
    m_container.read(serverProvider).acceptFileRequest(QMap<QString, QString>());
    closePage();
}

void ReceiveActions::copyMessage(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    m_container.read(overlayProvider).showToast(QStringLiteral("已复制到剪贴板"));
    // Without a session accept() returns early, and the page then stays open.
    accept();
}

bool ReceiveActions::openLink(const QString &text)
{
    if (!WebLink::isWebLink(text)) {
        log.warning(QStringLiteral("Not a web address; not opened"));
        return false;
    }
    // A link that the desktop fails to open is only logged: the message is still closed and the
    // answer is still true, so true means that the text was a web link, not that it opened.
    if (!QDesktopServices::openUrl(QUrl(text.trimmed(), QUrl::StrictMode)))
        log.warning(QStringLiteral("The desktop could not open the link"));
    closeMessage();
    return true;
}

void ReceiveActions::closeCanceled()
{
    m_container.read(serverProvider).closeSession();
    closePage();
}

void ReceiveActions::select(const QString &fileId)
{
    // The selection takes the whole file here, so it is looked up first and an unknown id is
    // ignored; unselect() needs only the id.
    if (const auto file = offeredFile(m_container, fileId))
        m_container.read(selectedReceivingFilesProvider).select(*file);
}

void ReceiveActions::unselect(const QString &fileId)
{
    m_container.read(selectedReceivingFilesProvider).unselect(fileId);
}

// Also undoes renames, since start() selects each file under its own name again.
void ReceiveActions::resetSelection() { start(); }

void ReceiveActions::renameFile(const QString &fileId)
{
    const auto file = offeredFile(m_container, fileId);
    if (!file)
        return;
    const QMap<QString, QString> selection = m_container.read(selectedReceivingFilesProvider).selection();
    // An unselected file has no entry in the selection, so there is no name to start the dialog
    // with.
    if (!selection.contains(fileId))
        return;
    // The result arrives after this method has returned, so the id is captured by value and the
    // selection notifier is read again then.
    m_container.read(navigatorProvider)
        .showDialog(
            QStringLiteral("FileNameInputDialog"),
            {{QStringLiteral("offeredName"), file->fileName}, {QStringLiteral("initialName"), selection.value(fileId)}})
        .then(this, [this, fileId](const QVariant &result) {
            if (result.typeId() != QMetaType::QString)
                return; // dismissed
            try {
                m_container.read(selectedReceivingFilesProvider).rename(fileId, result.toString());
            } catch (const Error &e) {
                log.warning(QStringLiteral("Rename failed: ") + e.message());
            }
        });
}

void ReceiveActions::setDestination(const QString &path)
{
    if (path.isEmpty())
        return;
    m_container.read(serverProvider).setSessionDestinationDir(path);
}

QString ReceiveActions::completeFileName(const QString &offeredName, const QString &typed) const
{
    return ReceiveNames::completeFileName(offeredName, typed);
}

// A UUID holds no dot, so completeFileName() can still add the extension of the offered name.
QString ReceiveActions::newRandomName() const { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

} // namespace kvr
