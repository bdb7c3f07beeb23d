/*
 * Runs a page's code request, its countdown and its submission. requestCode() and submit() check
 * input, show the busy overlay and call the cloud; the answer arrives later in the container's
 * context, where a toast replaces the overlay. A code that was sent starts the timer, and tick()
 * advances the count that linkText() turns into words. The reset flag picks the SMS scene, the
 * cloud call and the page the user ends on.
 */
#include "home/account/sms_code_form.h"

#include "cloud/api/kvr_api.h"
#include "core/i18n/error_text.h"
#include "core/logging/logger.h"
#include "core/navigation/navigator.h"
#include "core/navigation/overlay_notifier.h"
#include "core/state/container.h"

#include <QPointer>

namespace kvr {

static const Logger log("SmsCodeForm");

namespace {

// Read when a form is built and again when a countdown starts, so a change takes effect from the
// next countdown on.
std::chrono::milliseconds g_tickInterval{1000};

Container &app() { return Container::global(); }

// Hides the overlay and shows the text in its place.
void finishWith(const QString &text)
{
    // Success, refusal and exception all end here, so the busy overlay goes away however the call
    // turns out.
    auto &overlay = app().read(overlayProvider);
    overlay.hideBusy();
    overlay.showToast(text);
}

} // namespace

SmsCodeForm::SmsCodeForm(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(g_tickInterval);
    connect(&m_timer, &QTimer::timeout, this, &SmsCodeForm::tick);
}

void SmsCodeForm::setTickInterval(std::chrono::milliseconds interval) { g_tickInterval = interval; }

QString SmsCodeForm::linkText() const
{
    if (!counting())
        return QStringLiteral("发送验证码");
    // Runs from 59s down to 1s, shown after 58 ticks; tick 59 stops the timer and the request text
    // returns.
    return QString::number(kCountdownSeconds - m_elapsed) + QLatin1Char('s');
}

bool SmsCodeForm::acceptableMobile(const QString &mobile) { return !mobile.trimmed().isEmpty() && mobile.size() == 11; }

bool SmsCodeForm::acceptablePassword(const QString &password)
{
    return !password.trimmed().isEmpty() && password.size() >= 6 && password.size() <= 20;
}

void SmsCodeForm::requestCode(const QString &mobile)
{
    if (counting())
        return;
    if (!acceptableMobile(mobile)) {
        app().read(overlayProvider).showToast(QStringLiteral("手机号格式不对"));
        return;
    }
    app().read(overlayProvider).showBusy(QStringLiteral("请求中..."));
    const SmsSceneEnum scene = m_reset ? SmsSceneEnum::resetPassword : SmsSceneEnum::login;
    // The page may close while the cloud answers: the overlay still goes.
    QPointer<SmsCodeForm> self(this);
    KvrApi::sendSmsCode(mobile, scene)
        .then(&app(),
              [self](const Resp &resp) {
                  if (!resp.isSuccess()) {
                      finishWith(resp.msg);
                      return;
                  }
                  finishWith(QStringLiteral("验证码发送成功！"));
                  if (!self)
                      return;
                  // Zeroed before the signal goes out, or the link would first show what the
                  // previous countdown left instead of 59s.
                  self->m_elapsed = 0;
                  self->m_timer.start(g_tickInterval);
                  emit self->countdownChanged();
              })
        .onFailed(&app(), [](const std::exception &e) {
            log.warning(QStringLiteral("Asking for a code failed"), QString::fromUtf8(e.what()));
            finishWith(errorText(e));
        });
}

void SmsCodeForm::tick()
{
    ++m_elapsed;
    // The timer stops before the signal, because counting() and linkText() are read again on it
    // and must find the countdown over.
    if (m_elapsed >= kCountdownSeconds)
        m_timer.stop();
    emit countdownChanged();
}

void SmsCodeForm::submit(const QString &mobile, const QString &code, const QString &password)
{
    if (!acceptablePassword(password)) {
        app().read(overlayProvider).showToast(QStringLiteral("密码不符合规范，密码长度需要在6-20位以内"));
        return;
    }
    // Copied out because the form may be gone when the answer arrives; the handlers use these
    // copies and the container, not the form.
    const bool reset = m_reset;
    const int navId = m_navId;
    app().read(overlayProvider).showBusy(reset ? QStringLiteral("请求中...") : QStringLiteral("注册中..."));
    QFuture<Resp> call =
        reset ? KvrApi::resetPassword(mobile, code, password) : KvrApi::registerAccount(mobile, code, password);
    call.then(&app(),
              [reset, navId](const Resp &resp) {
                  if (!resp.isSuccess()) {
                      finishWith(resp.msg);
                      return;
                  }
                  auto &navigator = app().read(navigatorProvider);
                  if (reset) {
                      finishWith(QStringLiteral("重置成功，请登录"));
                      navigator.remove(navId);
                  } else {
                      // Signed in already: every page above the home page goes.
                      finishWith(QStringLiteral("注册成功！"));
                      navigator.popToRoot();
                  }
              })
        .onFailed(&app(), [](const std::exception &e) {
            log.warning(QStringLiteral("Submitting the form failed"), QString::fromUtf8(e.what()));
            finishWith(errorText(e));
        });
}

} // namespace kvr
