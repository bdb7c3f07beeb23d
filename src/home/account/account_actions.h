#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace kvr {

class Container;

// The operations of the account pages (QML singleton `AccountActions`,
// import Qinghedu): sign-in, the profile changes, sign-out and account
// deletion. Each shows the busy overlay while the cloud answers, tells the
// outcome in a toast and closes the pages the outcome asks for. A call that
// fails without an answer is told like a refusal; nothing escapes into QML.
class AccountActions : public QObject {
    Q_OBJECT
    // The support chat group's number (a build setting), for a code that
    // does not arrive.
    Q_PROPERTY(QString supportGroup READ supportGroup CONSTANT)
public:
    explicit AccountActions(Container &container, QObject *parent = nullptr);

    static QString supportGroup();

    // "登录" of the sign-in page `navId`: the texts are sent as typed. On
    // success that page closes.
    Q_INVOKABLE void login(int navId, const QString &mobile, const QString &password);
    // "保存" of the nickname page `navId`. The trimmed text equal to
    // `original` sends nothing and returns to the home page.
    Q_INVOKABLE void saveNickname(int navId, const QString &text, const QString &original);
    // The picked avatar image: uploaded, then made the account's avatar.
    Q_INVOKABLE void changeAvatar(const QUrl &file);
    // "退出登录": signs out and returns to the home page.
    Q_INVOKABLE void signOut();
    // "确认" of the deletion dialog: only the exact phrase "确认注销" deletes
    // the account, signs out and returns to the home page.
    Q_INVOKABLE void deleteAccount(const QString &confirmation);
    // The mine page's check of the session when it is shown.
    Q_INVOKABLE void refreshSession();

private:
    void toast(const QString &text);

    Container &m_container;
};

} // namespace kvr
