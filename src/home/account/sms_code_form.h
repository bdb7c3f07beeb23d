#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace kvr {

// The state and actions of the registration and password-reset pages (QML
// type `SmsCodeForm`, import Qinghedu), one per page: the code link
// with its countdown, and the submission. The countdown belongs to the page
// and stops with it.
class SmsCodeForm : public QObject {
    Q_OBJECT
    // Off: the registration page. On: the password-reset page.
    Q_PROPERTY(bool reset MEMBER m_reset NOTIFY resetChanged)
    // The page the form belongs to, closed after a successful reset.
    Q_PROPERTY(int navId MEMBER m_navId NOTIFY navIdChanged)
    // "发送验证码", or the seconds left followed by "s".
    Q_PROPERTY(QString linkText READ linkText NOTIFY countdownChanged)
    Q_PROPERTY(bool counting READ counting NOTIFY countdownChanged)
public:
    static constexpr int kCountdownSeconds = 59;

    explicit SmsCodeForm(QObject *parent = nullptr);

    QString linkText() const;
    bool counting() const { return m_timer.isActive(); }

    // The code link: asks the cloud to send a code to the number as typed,
    // and starts the countdown once it did. Does nothing while counting.
    Q_INVOKABLE void requestCode(const QString &mobile);
    // The page's button: registers (signed in at once, back to the home
    // page) or sets the new password (back to the sign-in page).
    Q_INVOKABLE void submit(const QString &mobile, const QString &code, const QString &password);

    // Eleven characters as typed, not only blanks.
    static bool acceptableMobile(const QString &mobile);
    // 6 to 20 characters as typed, not only blanks.
    static bool acceptablePassword(const QString &password);

    // Tests shorten the countdown's second.
    static void setTickInterval(std::chrono::milliseconds interval);

signals:
    void resetChanged();
    void navIdChanged();
    void countdownChanged();

private:
    void tick();

    bool m_reset = false;
    int m_navId = -1;
    int m_elapsed = 0;
    QTimer m_timer;
};

} // namespace kvr
