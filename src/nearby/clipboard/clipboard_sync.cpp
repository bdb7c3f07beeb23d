/*
 * Sends this device's clipboard text to nearby peers and takes in the texts they send. Outgoing,
 * handleClipboardChangeEvent checks the setting, the text and its size, then a shared SyncRun
 * walks the devices: syncNext picks one and startSync sends to it. Incoming,
 * handleReceiveClipboardMessage sets the clipboard through setClipboard and then records the text
 * in the history. The remaining functions collect copied images or files as paths and check a
 * claimed device id against an address.
 */
#include "nearby/clipboard/clipboard_sync.h"

#include "core/files/cache_paths.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/settings/settings_notifier.h"
#include "nearby/chat/direct_message_notifier.h"
#include "nearby/clipboard/clipboard_history_notifier.h"
#include "nearby/clipboard/clipboard_notifier.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/api_route.h"
#include "nearby/device_full_info.h"
#include "nearby/discovery/claimed_origin.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/http/http_error.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QUrl>

#include <memory>

namespace kvr {

static const Logger log("clipboard_utils");

namespace {

// One pass over the nearby devices, one after another.
struct SyncRun {
    // A reference, not a copy: the container is also the context object of the continuations
    // below, so they run in its thread and are dropped once it is destroyed.
    Container &c;
    bool force;
    // The Base64 form of the text's UTF-8 bytes, encoded once for all devices.
    QString data;
    Device own;
    QList<Device> devices;
    int next = 0;
    // Requests handed over without an exception; one that the peer refuses later still counts.
    int started = 0;
    QPromise<void> done;
};

QString where(const Device &d) { return d.alias + QStringLiteral(", ip = ") + d.ip; }

// Starts one request and does not wait for its answer. An exception thrown while building or
// starting it is caught here, so that one device cannot stop the walk over the others.
void startSync(const std::shared_ptr<SyncRun> &run, const Device &device)
{
    log.info(QStringLiteral("开始同步剪贴板到设备：") + where(device));
    try {
        const DirectMessageEntry entry = buildClipboardMessage(device, run->own, run->data, true);
        auto &multicast = *run->c.read(multicastProvider);
        multicast.syncClipboard(device, entry)
            .then(&run->c,
                  [device](const HttpResponse &response) {
                      // Only 200 counts as success; 201 and 203 are refusals although they lie in
                      // the 2xx range, so a general success check would misreport them.
                      if (response.status == 200) {
                          log.info(QStringLiteral("同步剪贴板到设备成功：") + toString(device));
                          return;
                      }
                      log.info(QStringLiteral("同步剪贴板到设备失败：状态码：%1，设备：").arg(response.status) +
                               toString(device));
                      // The other side keeps its clipboard to itself: say so, in
                      // our words for its answer (never the peer's own text).
                      if (response.status == 201)
                          showToast(device.alias + QStringLiteral("：接收到剪贴板信息，被对方设备拒收"));
                      else if (response.status == 203)
                          showToast(device.alias + QStringLiteral("：对方设备未开启剪贴板同步功能，被对方设备拒收"));
                  })
            .onFailed(&run->c, [](const std::exception &) {
                // The client call has logged it.
            });
        ++run->started;
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("同步消息到设备：") + device.alias + QStringLiteral("异常：") +
                    QString::fromUtf8(e.what()));
    }
}

// Handles the device at run->next and calls itself for the following one until the list ends. The
// lambdas hold the shared_ptr, which keeps the run and its promise alive between steps. The future
// finishes when the last device has been dealt with, not when the peers have answered.
void syncNext(const std::shared_ptr<SyncRun> &run)
{
    if (run->next >= run->devices.size()) {
        showToast(QStringLiteral("发起剪贴板同步到「%1」个设备").arg(run->started));
        run->done.finish();
        return;
    }
    const Device device = run->devices.at(run->next++);
    // A forced run skips the permission lookup, so it goes through all devices within this call.
    if (run->force) {
        startSync(run, device);
        syncNext(run);
        return;
    }
    run->c.read(deviceSettingProvider)
        .isDeviceDidClipboardEnabled(device.did)
        .then(&run->c,
              [run, device](bool allowed) {
                  if (allowed)
                      startSync(run, device);
                  else
                      log.info(QStringLiteral("本设备剪贴板同步功能禁用了：") + where(device));
                  syncNext(run);
              })
        .onFailed(&run->c, [run, device](const std::exception &e) {
            log.warning(QStringLiteral("Reading the clipboard permission failed"), QString::fromUtf8(e.what()));
            // A failed lookup skips this device but must still move on, or the promise would never
            // finish.
            syncNext(run);
        });
}

} // namespace

QFuture<void> handleClipboardChangeEvent(Container &c, bool force)
{
    log.info(QStringLiteral("detected clipboard changed"));
    if (!c.read(settingsProvider).state().autoSyncClipboard) {
        log.info(QStringLiteral("剪贴板同步功能未开启"));
        return QtFuture::makeReadyFuture();
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    // Also the case for a clipboard without text, such as a copied image, or when there is no
    // clipboard object.
    if (text.isEmpty()) {
        showToast(QStringLiteral("剪贴板无内容"));
        return QtFuture::makeReadyFuture();
    }
    // Own device data and the device list are taken once here; peers that appear during the run
    // are not included.
    auto run = std::make_shared<SyncRun>(SyncRun{c, force, QString::fromLatin1(text.toUtf8().toBase64()),
                                                 c.read(deviceFullInfoProvider).state(),
                                                 c.read(nearbyDevicesProvider).getDevices()});
    // Every peer would refuse a body this large: say so once instead of per peer.
    const qint64 size = run->data.size() + 1024;
    if (size > messageBodyLimit) {
        // The content's size is rounded up and the limit down. A text of 3000 UTF-8 bytes has 4000
        // Base64 characters, so size is 5024 and is shown as 5 KB.
        const QString error = QStringLiteral("剪贴板内容过大（%1 KB），超过对方设备可接收的 %2 KB，未同步")
                                  .arg((size + 1023) / 1024)
                                  .arg(messageBodyLimit / 1024);
        log.warning(error);
        showToast(error);
        return QtFuture::makeReadyFuture();
    }
    // start() and future() come before syncNext, because a forced run or an empty device list
    // finishes the promise inside that call.
    run->done.start();
    QFuture<void> done = run->done.future();
    syncNext(run);
    return done;
}

bool setClipboard(Container &c, const QString &text, bool base64Encoded, bool fromLocal)
{
    // Decoding comes first, so bad Base64 throws while the clipboard still holds its old content.
    const QString plain = base64Encoded ? decodeBase64Text(text) : text;
    log.info(QStringLiteral("剪贴板有新内容，进行复制操作"));
    const bool ok = c.read(clipboardNotifier).copy(plain, fromLocal);
    log.info(ok ? QStringLiteral("剪贴板复制成功！") : QStringLiteral("剪贴板复制失败！"));
    return ok;
}

// Order matters: the history gets an entry only after the clipboard was set. A decoding error is
// thrown from setClipboard directly, not delivered through the returned future.
QFuture<void> handleReceiveClipboardMessage(Container &c, const DirectMessageEntry &entry, const QString &unprovenFrom)
{
    if (!setClipboard(c, entry.data, entry.base64Encoded, false)) {
        log.info(QStringLiteral("剪贴板内容不变，不复制"));
        return QtFuture::makeReadyFuture();
    }
    ClipboardContent item;
    // The history keeps the decoded text, which is why base64Encoded is set to false below.
    item.content = entry.base64Encoded ? decodeBase64Text(entry.data) : entry.data;
    item.createTime = QDateTime::currentDateTime();
    item.sender = unprovenFrom.isEmpty()
        ? entry.senderAlias
        : QStringLiteral("%1（%2）").arg(entry.senderAlias, unprovenSenderMark(unprovenFrom));
    item.base64Encoded = false;
    return c.read(clipboardHistoryProvider).add(item);
}

std::optional<QStringList> getClipboardContentCacheFileList()
{
    try {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
        const QString folder = CachePaths::clipboardCachePath();
        if (!data || data->formats().isEmpty())
            return std::nullopt;
        QStringList paths;
        // An image takes precedence: when the clipboard offers both an image and file URLs, only
        // the image is returned.
        if (data->hasFormat(QStringLiteral("image/png")) || data->hasImage()) {
            log.info(QStringLiteral("获取到图片"));
            const QString path =
                folder + QStringLiteral("/kvr_clipboard_%1.png").arg(QDateTime::currentMSecsSinceEpoch());
            QByteArray png = data->data(QStringLiteral("image/png"));
            if (png.isEmpty()) {
                // An image offered in another format is written as PNG.
                const QImage image = qvariant_cast<QImage>(data->imageData());
                // The buffer writes straight into png; if the image cannot be encoded, png stays
                // empty and the check below reports the failure.
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
            QFile file(path);
            // write() may only fill QFile's buffer, so flush() is part of the success test; a full
            // disk can show up only there. On failure the partial file is removed.
            if (!png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush()) {
                log.info(QStringLiteral("剪贴板图片已保存到: ") + path);
                paths << path;
            } else {
                file.remove();
                log.warning(QStringLiteral("保存剪贴板图片失败: ") +
                            (png.isEmpty() ? QStringLiteral("no image data") : file.errorString()));
            }
        } else {
            for (const QUrl &url : data->urls()) {
                // Web addresses and other remote URLs are skipped one by one, and local files
                // beside them are still returned.
                if (!url.isLocalFile()) {
                    log.warning(QStringLiteral("解析剪贴板文件路径失败: ") + url.toDisplayString());
                    continue;
                }
                const QString path = url.toLocalFile();
                log.info(QStringLiteral("从剪贴板获取到文件: ") + path);
                paths << path;
            }
        }
        if (paths.isEmpty())
            return std::nullopt;
        return paths;
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("读取剪贴板失败: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Id and address must match in the same record. A record with the right id at another address does
// not end the search, and a device without an id never matches.
bool claimedIdMatchesAddress(const NearbyDevicesState &nearby, const QString &did, const QString &address)
{
    for (const KeyedDevice &known : nearby.devices) {
        const Device &d = known.device;
        if (d.did && *d.did == did && d.hasAddress(address))
            return true;
    }
    return false;
}

} // namespace kvr
