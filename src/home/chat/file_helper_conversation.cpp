#include "home/chat/file_helper_conversation.h"

#include "cloud/account/storage_setup.h"
#include "cloud/account/user_provider.h"
#include "cloud/im/im_msg_provider.h"
#include "cloud/im/im_provider_notifier.h"
#include "cloud/im/im_utils.h"
#include "core/identity/own_device.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "home/progress/file_size_text.h"
#include "nearby/transfer/selected_sending_files_notifier.h"

#include <QTimer>

#include <type_traits>

namespace kvr {

static const Logger log("FileHelperPage");

namespace {

const QString kAll = QStringLiteral("all");

template <class T>
void logFailure(QFuture<T> future, QObject *context, const QString &what)
{
    future.onFailed(context, [what](const std::exception &e) {
        log.warning(what, QString::fromUtf8(e.what()));
        if constexpr (!std::is_void_v<T>)
            return T{};
    });
}

} // namespace

FileHelperConversation::FileHelperConversation(QObject *parent) : FileHelperConversation(Container::global(), parent) {}

FileHelperConversation::FileHelperConversation(Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{
}

void FileHelperConversation::setDevice(const QVariantMap &device)
{
    if (device == m_device)
        return;
    m_device = device;
    emit deviceChanged();
}

void FileHelperConversation::setIsAllDevices(bool all)
{
    if (all == m_isAllDevices)
        return;
    m_isAllDevices = all;
    emit deviceChanged();
}

QString FileHelperConversation::ownDid() const
{
    return m_container.read(ownDeviceProvider).state().did.value_or(QString());
}

QString FileHelperConversation::receiverDid() const
{
    return m_isAllDevices ? kAll : m_device.value(QStringLiteral("did")).toString();
}

QString FileHelperConversation::chatSearchKey() const
{
    return m_isAllDevices ? kAll : ImUtils::generateConversationKey(receiverDid(), ownDid());
}

QString FileHelperConversation::title() const
{
    return m_isAllDevices ? QStringLiteral("全部设备")
                          : QStringLiteral("我的设备-") + m_device.value(QStringLiteral("alias")).toString();
}

QString FileHelperConversation::subtitle() const
{
    return m_isAllDevices ? QStringLiteral("和所有设备发送文件") : m_device.value(QStringLiteral("ip")).toString();
}

void FileHelperConversation::refresh(bool showToast)
{
    if (m_loading)
        return;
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
                self->m_loading = false;
                emit self->loadingChanged();
            }
        });
    };
    m_container.read(imMsgProvider)
        .refreshCloudMsgList(chatSearchKey())
        .then(container, [finish](const Resp &resp) { finish(resp.msg); })
        .onFailed(container, [finish](const std::exception &e) {
            log.warning(QStringLiteral("sync failed"), QString::fromUtf8(e.what()));
            finish(QString::fromUtf8(e.what()));
        });
}

void FileHelperConversation::loadMore()
{
    log.info(QStringLiteral("onEndReached-------->"));
    if (!m_container.read(userProvider).getToken())
        return;
    logFailure(m_container.read(imMsgProvider).loadMoreCloudMsgList(chatSearchKey()), this,
               QStringLiteral("paging failed"));
}

bool FileHelperConversation::send(const QString &text)
{
    QStringList paths;
    for (const CrossFile &file : m_container.read(selectedSendingFilesProvider).state()) {
        if (file.path && !file.path->isEmpty())
            paths << *file.path;
    }
    const bool hasText = !text.trimmed().isEmpty();
    if (!hasText && paths.isEmpty())
        return false;
    QFuture<void> textStep = QtFuture::makeReadyFuture();
    if (hasText)
        textStep = m_container.read(imProvider).sendTxtMessage(receiverDid(), ownDid(), text);
    QPointer<FileHelperConversation> self(this);
    textStep.then(this, [self, paths] {
        if (self && !paths.isEmpty())
            self->sendFiles(paths);
    }).onFailed(this, [](const std::exception &e) { log.warning(QStringLiteral("text send failed"), QString::fromUtf8(e.what())); });
    return true;
}

void FileHelperConversation::sendFiles(const QStringList &paths)
{
    if (!checkStorageForCloudFiles(m_container, false))
        return;
    Container *container = &m_container;
    const QString key = chatSearchKey();
    auto sent = m_container.read(imProvider).sendFileMessage(receiverDid(), ownDid(), paths);
    logFailure(sent.then(container,
                         [container, key, paths](const QString &msgId) {
                             // The files leave the outbox only once the cloud has the message.
                             const auto row = container->read(imMsgProvider).getMsg(key, msgId);
                             if (!row || row->status.value_or(0) != 1)
                                 return;
                             auto &outbox = container->read(selectedSendingFilesProvider);
                             for (const CrossFile &file : outbox.state()) {
                                 if (file.path && paths.contains(*file.path))
                                     logFailure(outbox.removeFile(file), container,
                                                QStringLiteral("outbox entry not removed"));
                             }
                         }),
               container, QStringLiteral("file send failed"));
}

void FileHelperConversation::retry(const QString &msgId)
{
    const auto row = m_container.read(imMsgProvider).getMsg(chatSearchKey(), msgId);
    if (!row) {
        log.warning(QStringLiteral("no message to send again"), msgId);
        return;
    }
    auto &im = m_container.read(imProvider);
    if (row->msgType.value_or(0) == 0) {
        logFailure(im.sendTxtMessage(receiverDid(), ownDid(), row->msgData.value_or(QString())), this,
                   QStringLiteral("text send failed"));
        return;
    }
    logFailure(im.resendFileMessage(msgId), this, QStringLiteral("file send failed"));
}

QString FileHelperConversation::readableSize(double bytes) const { return readableFileSize(qint64(bytes)); }

} // namespace kvr
