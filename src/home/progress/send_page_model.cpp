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
    rebuild();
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
    default: return QString();
    }
}

void SendPageModel::cancel()
{
    if (m_status)
        m_container.read(sendProvider).cancel(m_sessionId);
}

void SendPageModel::rebuild()
{
    const auto session = m_sessionId.isEmpty() ? std::nullopt : m_container.read(sendProvider).session(m_sessionId);
    m_status = session ? std::optional(session->status) : std::nullopt;
    m_target = session ? toQmlValue(session->target) : QVariant();
    m_errorMessage = session && session->status == SessionStatus::finishedWithErrors
        ? session->errorMessage.value_or(QString())
        : QString();
    emit changed();
}

} // namespace kvr
