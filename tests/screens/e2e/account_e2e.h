#pragma once

// What the two-host tests of one account share: the fake cloud on a third
// host (cloud_msg_peer), signing in through the screens, and the
// conversation of an own device as its page shows it.

#include "e2e_support.h"

#include <QElapsedTimer>
#include <QJsonObject>

namespace kvr::test::e2e {

// The users of the fake cloud that cloud_msg_peer serves: the one the
// instances share (a storage configuration chosen), and another with one
// text for all devices.
inline const QString kMobile = QStringLiteral("13800000001");
inline const QString kPassword = QStringLiteral("pw-1");
inline const QString kSecondMobile = QStringLiteral("13800000002");
inline const QString kSecondPassword = QStringLiteral("pw-2");
inline const QString kSecondText = QStringLiteral("第二个账号的话");

// The fake cloud on the host, serving from `home`; `url` gets its address.
inline void startCloud(TestHosts &hosts, const QString &host, const QString &home, std::unique_ptr<HostProcess> &cloud,
                       QString &url)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../cloud/cloud_msg_peer");
    cloud = std::make_unique<HostProcess>(hosts.ns(host), program,
                                          QStringList{QStringLiteral("--serve"), QStringLiteral("--address"),
                                                      hosts.ip(host), QStringLiteral("--home"), home});
    const QString port = cloud->waitFor(QStringLiteral("CLOUD"), 20000).section(QLatin1Char(' '), 1, 1);
    QVERIFY2(!port.isEmpty(), qPrintable(cloud->tail()));
    url = QStringLiteral("http://%1:%2").arg(hosts.ip(host), port);
}

// Signs the peer in through the sign-in page its header opens.
inline void signIn(HostProcess &peer, const QString &mobile = kMobile, const QString &password = kPassword)
{
    PEER_OK(peer, QStringLiteral("click headerName"));
    PEER_OK(peer, QStringLiteral("wait loginMobileInput"));
    PEER_OK(peer, QStringLiteral("click loginMobileInput"));
    PEER_OK(peer, QStringLiteral("type ") + mobile);
    PEER_OK(peer, QStringLiteral("click loginPasswordInput"));
    PEER_OK(peer, QStringLiteral("type ") + password);
    PEER_OK(peer, QStringLiteral("click loginSubmit"));
    PEER_OK(peer, QStringLiteral("waitgone loginPage 30000"));
}

// The peer's roster names the other instance.
inline bool rosterHolds(HostProcess &peer, const QString &alias)
{
    for (const QJsonValue &device : answerValue(peer.command(QStringLiteral("state cloudDeviceProvider"))).toArray())
        if (device.toObject().value(QStringLiteral("alias")).toString() == alias)
            return true;
    return false;
}

// The conversation of the own device `alias`, opened from its row.
inline void openConversation(HostProcess &peer, const QString &alias)
{
    // Just back, the device may be listed for a moment under a record not
    // proven yet, whose row opens the local chat: clicked again, the row
    // then opens the own device's conversation.
    const QString title = QStringLiteral("我的设备-") + alias;
    QElapsedTimer clock;
    clock.start();
    do {
        PEER_OK(peer, QStringLiteral("click deviceRow_") + alias);
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 3000) {
            if (prop(peer, QStringLiteral("fileHelperTitle"), QStringLiteral("text")) == title)
                return;
            QTest::qWait(100);
        }
    } while (clock.elapsed() < 15000);
    QCOMPARE(prop(peer, QStringLiteral("fileHelperTitle"), QStringLiteral("text")), title);
}

// The ids of the shown messages of the conversation with exactly this text.
inline QStringList messageIds(HostProcess &peer, const QString &text)
{
    QStringList ids;
    for (const QString &name : answerList(peer.command(QStringLiteral("names imMessage_")))) {
        if (prop(peer, name, QStringLiteral("text")) == text)
            ids << name.mid(QStringLiteral("imMessage_").size());
    }
    return ids;
}

// The id of the shown message with exactly this text.
inline QString messageId(HostProcess &peer, const QString &text)
{
    const QStringList ids = messageIds(peer, text);
    return ids.isEmpty() ? QString() : ids.first();
}

// "选择传输方式": the mode (by name) chosen, its label shown.
inline void chooseMode(HostProcess &peer, const QString &mode, const QString &label)
{
    PEER_OK(peer, QStringLiteral("click chatInputModeButton"));
    PEER_OK(peer, QStringLiteral("wait transferModeRow_") + mode);
    PEER_OK(peer, QStringLiteral("click transferModeRow_") + mode);
    PEER_OK(peer, QStringLiteral("waitgone transferModeRow_") + mode);
    QCOMPARE(prop(peer, QStringLiteral("chatInputModeLabel"), QStringLiteral("text")),
             QStringLiteral("传输方式：") + label);
}

// The text typed into the chat input and sent with Enter.
inline void typeAndSend(HostProcess &peer, const QString &text)
{
    PEER_OK(peer, QStringLiteral("click chatInputField"));
    PEER_OK(peer, QStringLiteral("type ") + text);
    PEER_OK(peer, QStringLiteral("key Return"));
}

// The ids of the file messages the peer shows.
inline QStringList fileMessageIds(HostProcess &peer)
{
    QStringList ids;
    for (const QString &name : answerList(peer.command(QStringLiteral("names imFileMessage_"))))
        ids << name.mid(QStringLiteral("imFileMessage_").size());
    return ids;
}

} // namespace kvr::test::e2e
