#pragma once

#include "model/nearby/device.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace kvr {

class Container;

// One file-helper conversation as its page drives it (QML type
// `FileHelperConversation`, import Qinghedu): with one own device, or
// with all of them. It names the conversation, syncs and pages it from the
// cloud, and sends through the cloud what the chat input holds. No
// operation throws into QML: failures are logged and told where the user
// waits for an answer.
class FileHelperConversation : public QObject {
    Q_OBJECT
    // The other device of the conversation (in the all-devices one, this
    // device's own record).
    Q_PROPERTY(kvr::Device device READ device WRITE setDevice NOTIFY deviceChanged)
    Q_PROPERTY(bool isAllDevices READ isAllDevices WRITE setIsAllDevices NOTIFY deviceChanged)
    // "all", or the key of this device and the other one.
    Q_PROPERTY(QString chatSearchKey READ chatSearchKey NOTIFY deviceChanged)
    // "all", or the other device's did.
    Q_PROPERTY(QString receiverDid READ receiverDid NOTIFY deviceChanged)
    Q_PROPERTY(QString title READ title NOTIFY deviceChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY deviceChanged)
    // A sync is under way; further syncs are ignored meanwhile.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Older messages may be there to page in: false once a page added
    // nothing, true again after a sync or for another conversation.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    // An older page is being read; further pages are ignored meanwhile.
    Q_PROPERTY(bool paging READ paging NOTIFY pagingChanged)
public:
    explicit FileHelperConversation(QObject *parent = nullptr);
    FileHelperConversation(Container &container, QObject *parent = nullptr);

    Device device() const { return m_device; }
    void setDevice(const Device &device);
    bool isAllDevices() const { return m_isAllDevices; }
    void setIsAllDevices(bool all);
    QString chatSearchKey() const;
    QString receiverDid() const;
    QString title() const;
    QString subtitle() const;
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool paging() const { return m_paging; }

    // Loads the newest stored page and fetches what is new in the cloud;
    // 500 ms after the answer the loading flag clears and, when asked, the
    // answer's message is toasted. Signed out it only toasts "请先登录" (when
    // asked). A page opened before a session begins needs no call: the
    // session syncs the all-devices conversation, and the roster the others.
    Q_INVOKABLE void refresh(bool showToast);
    // The sync of the page as it opens, without a toast: a sync of the
    // conversation already under way (the session's, as it begins) serves.
    Q_INVOKABLE void open();
    // The next older page; nothing while signed out or while a page is
    // being read.
    Q_INVOKABLE void loadMore();
    // As loadMore, to fill the view: nothing once a page added nothing.
    Q_INVOKABLE void fillMore();
    // The chat input's send step with the conversation's transfer mode
    // ("auto", "local" or "remote"). The all-devices conversation and
    // "remote" go by cloud; "local" over the local network; "auto" over the
    // local network when the device answers the liveness probe there, else
    // by cloud. The text goes first, the outbox after it.
    // Signed out nothing goes by cloud: a send that needs it is refused with
    // a toast that says why, and answers false, so that the input keeps the
    // text and the outbox its files ("auto" finds out only after the probe:
    // then the toast alone).
    // By cloud, a text that is not blank is sent; the files go once a
    // storage is chosen (else the storage settings open and the files stay)
    // and leave the outbox only when the cloud accepted their message.
    // Over the local network, the text goes as a direct message and is kept
    // in the conversation as a local-network record; the files go as a send
    // session. False when there was nothing to send.
    // A device the local network sees where it does not prove the
    // certificate the account names (over plain HTTP, the default) is sent
    // to there in "local" alone, by the person's choice: the text and files
    // are kept in the local-network history marked with the address they go
    // to (the conversation shows them among its messages), and nothing of
    // them enters the account's conversation. "auto" never sends to it: it
    // goes by cloud, which reaches the account's device.
    Q_INVOKABLE bool send(const QString &text, const QString &mode = QStringLiteral("auto"));
    // Sends a failed message again through the cloud: a text of the cloud
    // as the same message (its bubble goes back to sending), a text that
    // did not reach the device on the local network as a new cloud message,
    // a file message for the files that did not go up (which leave the
    // outbox once the cloud has it), a file that did not reach the device
    // unproven on the local network as a new file message. Signed out: a
    // toast says why, and nothing changes.
    Q_INVOKABLE void retry(const QString &msgId);
    // A size in bytes as the screens show it.
    Q_INVOKABLE QString readableSize(double bytes) const;

signals:
    void deviceChanged();
    void loadingChanged();
    void hasMoreChanged();
    void pagingChanged();

private:
    QString ownDid() const;
    void sync(bool showToast, bool joinRunning);
    void setHasMore(bool more);
    // A page of older messages; the cloud is not asked once it is known to
    // hold nothing older, until something new may reach further back.
    void loadPage();
    // Signed in; else a toast says that nothing goes by cloud without a session.
    bool signedInForCloud() const;
    // `unverifiedAt`: the address where the local network sees the device
    // unproven, which the toast names when no storage is chosen.
    void sendByCloud(const QString &text, const QStringList &paths, bool lanUnreachable,
                     const QString &unverifiedAt = {});
    void sendFiles(const QStringList &paths, bool lanUnreachable, const QString &unverifiedAt = {});
    void sendByLan(const Device &peer, const QString &text, bool withFiles);
    // To the device where the local network sees it unproven (see send).
    void sendUnproven(const Device &peer, const QString &text, bool withFiles);
    // A failed item of the local-network history exchanged unproven.
    void retryLanItem(const QString &msgId);
    // Without a peer the text is kept as a local-network record that failed.
    QFuture<void> sendLocalText(const std::optional<Device> &peer, const QString &text);
    // Once the cloud has the file message, the outbox lets go of its files.
    static void leaveOutbox(Container &container, const QString &chatSearchKey, const QString &msgId);
    // The other device where this device reaches it on the local network: the
    // record proven by its certificate (ownDeviceOnLan), else none.
    std::optional<Device> lanPeer() const;

    Container &m_container;
    Device m_device;
    bool m_isAllDevices = false;
    bool m_loading = false;
    bool m_paging = false;
    bool m_hasMore = true;
};

} // namespace kvr
