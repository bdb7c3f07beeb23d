#include "home/chat/file_helper_conversation.h"

#include "cloud/account/storage_setup.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/im_utils.h"
#include "core/i18n/error_text.h"
#include "core/identity/own_device.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "home/chat/chat_transfer_modes.h"
#include "home/progress/file_size_text.h"
#include "model/cloud/msg_file_data.h"
#include "nearby/chat/text_message_sender.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/send/send_notifier.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <type_traits>

namespace kvr {

static const Logger log("FileHelperPage");

namespace {

const QString kAll = QStringLiteral("all");
const QString kSignedOut = QStringLiteral("当前未登录，不能发送消息");
// The modes as the mode menu names them: 自动, 局域网, 广域网.
const QString kNoProvenDevice = QStringLiteral("局域网内没有已验证的此设备，请改用自动或广域网方式发送");
const QString kNoProvenDeviceReason = QStringLiteral("局域网内没有已验证的此设备");

template <class T>
void logFailure(QFuture<T> future, QObject *context, const QString &what)
{
    future.onFailed(context, [what](const std::exception &e) {
        log.warning(what, QString::fromUtf8(e.what()));
        if constexpr (!std::is_void_v<T>)
            return T{};
    });
}

// Once the text went, the chosen files are offered to the same device.
void offerFilesAfter(QFuture<void> textSent, Container &container, const Device &peer, bool withFiles)
{
    Container *c = &container;
    textSent
        .then(c,
              [c, peer, withFiles] {
                  const QList<CrossFile> files = c->read(selectedSendingFilesProvider).state();
                  if (withFiles && !files.isEmpty())
                      c->read(sendProvider).startSession(peer, files);
              })
        .onFailed(c, [](const std::exception &e) {
            log.warning(QStringLiteral("local-network send failed"), QString::fromUtf8(e.what()));
        });
}

} // namespace

FileHelperConversation::FileHelperConversation(QObject *parent) : FileHelperConversation(Container::global(), parent) {}

FileHelperConversation::FileHelperConversation(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    auto &store = m_container.read(imMsgProvider);
    // Its rows back to the newest page (a sync of it, whoever asked; another
    // account): older ones may be paged in again, and fill the view.
    connect(&store, &ImMsgProvider::conversationReset, this, [this](const QString &key) {
        if (key.isEmpty() || key == chatSearchKey())
            setHasMore(true);
    });
}

void FileHelperConversation::setDevice(const Device &device)
{
    if (device == m_device)
        return;
    m_device = device;
    setHasMore(true);
    emit deviceChanged();
}

void FileHelperConversation::setIsAllDevices(bool all)
{
    if (all == m_isAllDevices)
        return;
    m_isAllDevices = all;
    setHasMore(true);
    emit deviceChanged();
}

QString FileHelperConversation::ownDid() const
{
    return m_container.read(ownDeviceProvider).state().did.value_or(QString());
}

QString FileHelperConversation::receiverDid() const { return m_isAllDevices ? kAll : m_device.did.value_or(QString()); }

QString FileHelperConversation::chatSearchKey() const
{
    return m_isAllDevices ? kAll : ImUtils::generateConversationKey(receiverDid(), ownDid());
}

QString FileHelperConversation::title() const
{
    return m_isAllDevices ? QStringLiteral("全部设备") : QStringLiteral("我的设备-") + m_device.alias;
}

QString FileHelperConversation::subtitle() const
{
    return m_isAllDevices ? QStringLiteral("和所有设备发送文件") : m_device.ip;
}

void FileHelperConversation::refresh(bool showToast) { sync(showToast, false); }

void FileHelperConversation::open() { sync(false, true); }

void FileHelperConversation::sync(bool showToast, bool joinRunning)
{
    if (m_loading)
        return;
    if (!m_container.read(userProvider).isLogined()) {
        if (showToast)
            m_container.read(overlayProvider).showToast(QStringLiteral("请先登录"));
        return;
    }
    m_loading = true;
    emit loadingChanged();
    QPointer<FileHelperConversation> self(this);
    Container *container = &m_container;
    const auto finish = [self, container, showToast](const QString &message) {
        // The answer shows a moment after it came, also when the page is gone.
        QTimer::singleShot(500, container, [self, container, showToast, message] {
            if (showToast)
                container->read(overlayProvider).showToast(message);
            if (self) {
                // The conversation shows its newest page again.
                self->setHasMore(true);
                self->m_loading = false;
                emit self->loadingChanged();
            }
        });
    };
    auto &store = m_container.read(imMsgProvider);
    (joinRunning ? store.refreshOnOpen(chatSearchKey()) : store.refreshCloudMsgList(chatSearchKey()))
        .then(container, [finish](const Resp &resp) { finish(resp.msg); })
        .onFailed(container, [finish](const std::exception &e) {
            log.warning(QStringLiteral("sync failed"), QString::fromUtf8(e.what()));
            finish(errorText(e));
        });
}

void FileHelperConversation::loadMore() { loadPage(); }

void FileHelperConversation::loadPage()
{
    log.info(QStringLiteral("onEndReached-------->"));
    if (m_paging || !m_container.read(userProvider).getToken())
        return;
    m_paging = true;
    emit pagingChanged();
    QPointer<FileHelperConversation> self(this);
    m_container.read(imMsgProvider)
        .loadOlderPage(chatSearchKey())
        .then(this,
              [self](int added) {
                  if (!self)
                      return;
                  // A page that added nothing (the history has ended, or the
                  // cloud did not answer) stops the filling of the view; a
                  // scroll at the top asks again (the cloud, only once
                  // something new may reach further back).
                  self->setHasMore(added > 0);
                  self->m_paging = false;
                  emit self->pagingChanged();
              })
        .onFailed(this, [self](const std::exception &e) {
            log.warning(QStringLiteral("paging failed"), QString::fromUtf8(e.what()));
            if (self) {
                self->setHasMore(false);
                self->m_paging = false;
                emit self->pagingChanged();
            }
        });
}

void FileHelperConversation::fillMore()
{
    if (m_hasMore)
        loadPage();
}

void FileHelperConversation::setHasMore(bool more)
{
    if (more == m_hasMore)
        return;
    m_hasMore = more;
    emit hasMoreChanged();
}

bool FileHelperConversation::send(const QString &text, const QString &mode)
{
    QStringList paths;
    for (const CrossFile &file : m_container.read(selectedSendingFilesProvider).state()) {
        if (file.path && !file.path->isEmpty())
            paths << *file.path;
    }
    if (text.trimmed().isEmpty() && paths.isEmpty())
        return false;
    const TransferMode chosen = ChatTransferModes::modeFromName(mode).value_or(TransferMode::autoMode);
    if (m_isAllDevices || chosen == TransferMode::remote) {
        // Said before anything is kept.
        if (!signedInForCloud())
            return false;
        sendByCloud(text, paths, false);
        return true;
    }
    const std::optional<Device> peer = lanPeer();
    // The device seen on the local network where nothing proves it (over
    // plain HTTP, the default): reached there only by the person's choice.
    const std::optional<Device> unproven = peer ? std::nullopt : ownDeviceSeenUnproven(m_container, receiverDid());
    if (chosen == TransferMode::local) {
        if (peer) {
            sendByLan(*peer, text, !paths.isEmpty());
            return true;
        }
        if (unproven) {
            sendUnproven(*unproven, text, !paths.isEmpty());
            return true;
        }
        // Nothing on the local network stands for the device: the text is
        // kept as failed (it can go again by cloud), the files stay in the
        // outbox.
        log.warning(QStringLiteral("No device of the account on the local network to send to"), receiverDid());
        m_container.read(overlayProvider).showToast(kNoProvenDevice);
        logFailure(sendLocalText(std::nullopt, text), this, QStringLiteral("storing the text failed"));
        return true;
    }
    if (!peer) {
        // Nothing goes to a device that does not prove itself by itself: the
        // cloud reaches the account's real device.
        sendByCloud(text, paths, true, unproven ? unproven->ip : QString());
        return true;
    }
    QPointer<FileHelperConversation> self(this);
    m_container.read(multicastProvider)->isConnect(*peer).then(this, [self, peer = *peer, text, paths](bool reachable) {
        if (!self)
            return;
        if (reachable)
            self->sendByLan(peer, text, !paths.isEmpty());
        else
            self->sendByCloud(text, paths, true);
    });
    return true;
}

std::optional<Device> FileHelperConversation::lanPeer() const { return ownDeviceOnLan(m_container, receiverDid()); }

bool FileHelperConversation::signedInForCloud() const
{
    if (m_container.read(userProvider).isLogined())
        return true;
    m_container.read(overlayProvider).showToast(kSignedOut);
    return false;
}

void FileHelperConversation::sendByCloud(const QString &text, const QStringList &paths, bool lanUnreachable,
                                         const QString &unverifiedAt)
{
    if (!signedInForCloud())
        return;
    QFuture<void> textStep = QtFuture::makeReadyFuture();
    if (!text.trimmed().isEmpty())
        textStep = m_container.read(imProvider).sendTxtMessage(receiverDid(), ownDid(), text);
    QPointer<FileHelperConversation> self(this);
    textStep
        .then(this,
              [self, paths, lanUnreachable, unverifiedAt] {
                  if (self && !paths.isEmpty())
                      self->sendFiles(paths, lanUnreachable, unverifiedAt);
              })
        .onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("text send failed"), QString::fromUtf8(e.what()));
        });
}

void FileHelperConversation::sendByLan(const Device &peer, const QString &text, bool withFiles)
{
    offerFilesAfter(sendLocalText(peer, text), m_container, peer, withFiles);
}

void FileHelperConversation::sendUnproven(const Device &peer, const QString &text, bool withFiles)
{
    // Marked with the address it goes to, kept in the local-network history
    // alone (the conversation shows it there): nothing of it enters the
    // account's conversation, whose messages are the device's own.
    // The outcome callback keeps the sender alive until the delivery ends.
    auto sender = std::make_shared<TextMessageSender>(m_container);
    offerFilesAfter(sender->send(peer, text, [sender](bool, const QString &) {}), m_container, peer, withFiles);
}

QFuture<void> FileHelperConversation::sendLocalText(const std::optional<Device> &peer, const QString &text)
{
    if (text.trimmed().isEmpty() || (peer && !peer->did))
        return QtFuture::makeReadyFuture();
    // The conversation keeps a record of the text, marked as a local-network one.
    const QString own = ownDid();
    CloudMsgData record;
    record.msgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.msgType = 0;
    record.sourceType = 1;
    record.msgData = text;
    record.timestamp = QDateTime::currentDateTime();
    record.senderDeviceId = own;
    record.receiverDeviceId = receiverDid();
    record.chatSearchKey = ImUtils::generateConversationKey(own, record.receiverDeviceId);
    Container *container = &m_container;
    const qint64 userId = m_container.read(userProvider).getUserId();
    auto &store = m_container.read(imMsgProvider);
    if (!peer)
        return store.saveMsg(userId, record, true, -1, kNoProvenDeviceReason);
    return store.saveMsg(userId, record, true, 0)
        .then(container,
              [container, peer = *peer, text, userId, record] {
                  // The outcome callback keeps the sender alive until the delivery ends.
                  auto sender = std::make_shared<TextMessageSender>(*container);
                  return sender->send(peer, text,
                                      [sender, container, userId, record](bool delivered, const QString &reason) {
                                          auto &store = container->read(imMsgProvider);
                                          logFailure(store.saveMsg(userId, record, true, delivered ? 1 : -1,
                                                                   delivered ? QString() : reason),
                                                     container, QStringLiteral("storing the text's status failed"));
                                      });
              })
        .unwrap();
}

void FileHelperConversation::sendFiles(const QStringList &paths, bool lanUnreachable, const QString &unverifiedAt)
{
    Container *container = &m_container;
    const QString key = chatSearchKey();
    const QString receiver = receiverDid();
    const QString own = ownDid();
    auto sent = checkStorageForCloudFiles(m_container, lanUnreachable, unverifiedAt)
                    .then(container,
                          [container, receiver, own, paths](bool ready) -> QFuture<QString> {
                              if (!ready)
                                  return QtFuture::makeReadyFuture(QString());
                              return container->read(imProvider).sendFileMessage(receiver, own, paths);
                          })
                    .unwrap();
    logFailure(sent.then(container, [container, key](const QString &msgId) { leaveOutbox(*container, key, msgId); }),
               container, QStringLiteral("file send failed"));
}

void FileHelperConversation::leaveOutbox(Container &container, const QString &chatSearchKey, const QString &msgId)
{
    // The files leave the outbox only once the cloud has the message.
    if (msgId.isEmpty())
        return;
    const auto row = container.read(imMsgProvider).getMsg(chatSearchKey, msgId);
    if (!row || row->status.value_or(0) != 1 || row->msgType.value_or(0) == 0)
        return;
    QStringList paths;
    try {
        for (const MsgFileData &file : fromJsonText<FileMsgReqBody>(row->msgData.value_or(QString()).toUtf8()).files)
            if (file.fileLocalPath)
                paths << *file.fileLocalPath;
    } catch (const Error &e) {
        log.warning(QStringLiteral("unreadable file message ") + msgId, e.message());
        return;
    }
    auto &outbox = container.read(selectedSendingFilesProvider);
    // A copy: each removal replaces the outbox's state.
    const QList<CrossFile> entries = outbox.state();
    for (const CrossFile &file : entries) {
        if (file.path && paths.contains(QFileInfo(*file.path).absoluteFilePath()))
            logFailure(outbox.removeFile(file), &container, QStringLiteral("outbox entry not removed"));
    }
}

void FileHelperConversation::retry(const QString &msgId)
{
    const auto row = m_container.read(imMsgProvider).getMsg(chatSearchKey(), msgId);
    if (!row) {
        retryLanItem(msgId);
        return;
    }
    // Every retry goes through the cloud.
    if (!signedInForCloud())
        return;
    auto &im = m_container.read(imProvider);
    if (row->msgType.value_or(0) != 0) {
        // Sent, its files leave the outbox as after a first send.
        Container *container = &m_container;
        const QString key = chatSearchKey();
        logFailure(im.resendFileMessage(msgId).then(container,
                                                    [container, key, msgId](bool) {
                                                        leaveOutbox(*container, key, msgId);
                                                        return true;
                                                    }),
                   this, QStringLiteral("file send failed"));
        return;
    }
    if (row->sourceType.value_or(0) == 0) {
        // The same message again, in its own bubble.
        logFailure(im.resendTxtMessage(msgId), this, QStringLiteral("text send failed"));
        return;
    }
    // A text that did not reach the device on the local network goes by cloud.
    logFailure(im.sendTxtMessage(receiverDid(), ownDid(), row->msgData.value_or(QString())), this,
               QStringLiteral("text send failed"));
}

void FileHelperConversation::retryLanItem(const QString &msgId)
{
    // What went to the device unproven over the local network goes again by
    // cloud, like every retry here: the cloud reaches the account's device.
    auto &timelines = m_container.read(unifyMessageProvider);
    for (const UnifyMessage &m : timelines.timeline(receiverDid())) {
        if (m.getId() != msgId || !m.unproven())
            continue;
        if (!signedInForCloud())
            return;
        if (m.directMessage && m.directMessage->status == -1) {
            Container *container = &m_container;
            const QString receiver = receiverDid();
            const QString own = ownDid();
            // The whole text: one of an earlier run is shown by its start.
            logFailure(
                timelines.whole(m)
                    .then(
                        this,
                        [container, receiver, own](const UnifyMessage &whole) {
                            return container->read(imProvider).sendTxtMessage(receiver, own, whole.directMessage->data);
                        })
                    .unwrap(),
                this, QStringLiteral("text send failed"));
        } else if (m.sendEntry && m.sendEntry->result() == SendOutcome::failed && m.sendEntry->path) {
            sendFiles({*m.sendEntry->path}, false);
        }
        return;
    }
    log.warning(QStringLiteral("no message to send again"), msgId);
}

QString FileHelperConversation::readableSize(double bytes) const { return readableFileSize(qint64(bytes)); }

} // namespace kvr
