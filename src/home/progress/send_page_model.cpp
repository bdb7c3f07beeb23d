/*
 * Mirrors one send session into a cached status, error text and receiver. Setting the id and each
 * state change of the send notifier both lead to rebuild(), which reads the session afresh and
 * signals only when a cached value differs; the getters then answer from the cache. cancel() goes
 * the other way, from the page to the notifier.
 */
#include "home/progress/send_page_model.h"

#include "core/i18n/locale_settings.h"
#include "core/i18n/translations.h"
#include "core/state/container.h"
#include "nearby/send/send_notifier.h"

namespace kvr {

SendPageModel::SendPageModel(QObject *parent) : SendPageModel(Container::global(), parent) {}

SendPageModel::SendPageModel(Container &container, QObject *parent) : QObject(parent), m_container(container)
{
    connect(&container.read(sendProvider), &NotifierBase::stateChanged, this, &SendPageModel::rebuild);
    // The line follows the interface's language.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, &SendPageModel::changed);
}

void SendPageModel::setSessionId(const QString &id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    // May emit changed() itself, so moving to an id with a different offer signals twice.
    rebuild();
    emit changed(); // the id itself, whether or not its offer differs
}

QString SendPageModel::statusText() const
{
    if (!m_status)
        return QString();
    switch (*m_status) {
    case SessionStatus::waiting: return t().text(QStringLiteral("sendPage"), QStringLiteral("等待响应中..."));
    case SessionStatus::declined: return t().text(QStringLiteral("sendPage"), QStringLiteral("对方拒绝了请求。"));
    case SessionStatus::recipientBusy:
        return t().text(QStringLiteral("sendPage"), QStringLiteral("对方正在处理另一个请求。"));
    case SessionStatus::finishedWithErrors: return t().text(QStringLiteral("general"), QStringLiteral("错误"));
    // Other statuses, such as sending, have no line here and give an empty text.
    default: return QString();
    }
}

void SendPageModel::cancel()
{
    // A status is cached only while rebuild() has found a session under the id, so it serves as
    // the test for one.
    if (m_status)
        m_container.read(sendProvider).cancel(m_sessionId);
}

void SendPageModel::rebuild()
{
    // The send sessions change with every file of every transfer: the page
    // hears only of changes to its own offer.
    const auto session = m_sessionId.isEmpty() ? std::nullopt : m_container.read(sendProvider).session(m_sessionId);
    const std::optional<SessionStatus> status = session ? std::optional(session->status) : std::nullopt;
    const QString errorMessage = session && session->status == SessionStatus::finishedWithErrors
        ? session->errorMessage.value_or(QString())
        : QString();
    // Without a session the receiver needs no comparison: status and receiver are set and cleared
    // together, so an equal, empty status means that the cached receiver is empty too.
    if (status == m_status && errorMessage == m_errorMessage && (!session || m_targetDevice == session->target))
        return;
    m_status = status;
    m_errorMessage = errorMessage;
    m_targetDevice = session ? std::optional(session->target) : std::nullopt;
    emit changed();
}

} // namespace kvr
