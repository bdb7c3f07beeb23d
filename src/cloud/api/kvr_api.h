#pragma once

#include "cloud/api/cloud_request.h"
#include "cloud/api/resp.h"
#include "model/cloud/account.h"
#include "model/cloud/cloud_msg_data.h"
#include "model/cloud/storage_access_config.h"
#include "cloud/model/sms_scene.h"
#include "model/nearby/device.h"

#include <QFuture>

#include <algorithm>

namespace kvr {

class CloudMsgStore;
class Container;

// The operations of the cloud API, one per endpoint. They reach the cloud
// client and the session through the global container and keep no state.
//
// Guarded operations never fail: anything that goes wrong ends as a Resp
// with code -1 and the error's text. The others fail their future with the
// error (CloudApiError, JsonError, ...).
class KvrApi {
public:
    // ---- account ----
    // Guarded. On success the token is stored and the profile fetched; a
    // failed profile read answers -1 "获取账户信息失败" (the token stays).
    static QFuture<Resp> login(const QString &mobile, const QString &password);
    // Registration by SMS code (an SMS sign-in).
    static QFuture<Resp> registerAccount(const QString &mobile, const QString &code, const QString &password);
    static QFuture<Resp> sendSmsCode(const QString &mobile, SmsSceneEnum scene);
    static QFuture<Resp> resetPassword(const QString &mobile, const QString &code, const QString &password);
    // The signed-in profile, after the session has been marked signed in;
    // none when the cloud refuses or the session does not take it.
    static QFuture<std::optional<Account>> getLoginUserInfo();
    static QFuture<Resp> updateUser(const std::optional<QString> &nickName, const std::optional<QString> &avatarUrl);
    // Guarded; on success data is the uploaded file's address.
    static QFuture<Resp> uploadFile(const QString &path);
    // Guarded.
    static QFuture<Resp> logout();
    // True when the cloud deleted the account.
    static QFuture<bool> deleteUser();

    // ---- devices (all guarded) ----
    // On success data is an ImStateData. Code 4022 signs out and answers -1.
    static QFuture<Resp> registerDevice(const Device &device);
    static QFuture<Resp> unregisterDevice(const QString &did);
    // Code 0 with data false signs out.
    static QFuture<Resp> checkDeviceValid(const QString &did);
    static QFuture<Resp> kickOffDevice(const QString &did);
    // On success data is a QList<CloudDevice>, in the cloud's order.
    static QFuture<Resp> getUserDevices();

    // ---- messages (all guarded) ----
    // On success data holds "filePresignedUrlMap" (file id to upload
    // address). 4016 opens the storage settings first; failures are toasts.
    static QFuture<Resp> sendMsgToFileHelper(const CloudMsgData &message);
    // The messages of one history page.
    static constexpr int kMsgPageSize = 10;
    // The largest page asked for: where a page of kMsgPageSize cannot get
    // past one millisecond (all its messages share it), the same page is
    // asked again this large. The cloud's page endpoints take 100 (the
    // storage configurations are listed 100 at once).
    static constexpr int kMsgPageSizeMax = 100;
    // One page of a conversation's history as a sync reads it: the answer,
    // how many of its messages were new here, the time ("createTime", ms
    // since the epoch) of each message it listed, the size asked for, and
    // how many the cloud holds for the request (its "total", where it says).
    struct MsgPage {
        Resp resp;
        int stored = 0;
        QList<qint64> times;
        int pageSize = kMsgPageSize;
        std::optional<qint64> total;

        // There may be more beyond: the cloud holds more than it listed, or,
        // where it does not say, it listed as many as asked for (of a larger
        // page, which a cloud may list fewer of, at least a usual page).
        bool full() const { return total ? *total > times.size() : times.size() >= std::min(pageSize, kMsgPageSize); }
        std::optional<qint64> oldest() const;
        // Full, and every message of one millisecond: the next page from
        // there lists that millisecond again.
        bool oneMillisecond() const;
    };
    // Fetches one page (10) of a conversation's history newer (loadNewest)
    // or older than `syncTimestamp` (ms since the epoch) and hands the
    // messages `store` does not hold yet to it; the message says how many.
    // `store` must outlive the call.
    static QFuture<Resp> getMsgList(CloudMsgStore &store, const QString &chatSearchKey,
                                    std::optional<qint64> syncTimestamp, bool loadNewest, bool autoDownload);
    // As getMsgList, `pageSize` messages at most; with `asNewest` the new
    // messages join the front of the conversation and its newest stored
    // page is read again (a refresh), else they join its end and the next
    // stored page is read (paging back). Messages stored here under another
    // time take the cloud's.
    static QFuture<MsgPage> getMsgPage(CloudMsgStore &store, const QString &chatSearchKey,
                                       std::optional<qint64> syncTimestamp, bool loadNewest, bool autoDownload,
                                       bool asNewest, int pageSize = kMsgPageSize);
    static QFuture<Resp> deleteMsg(const QString &msgId);
    // A finished cloud upload or download, with the worker's result text.
    static QFuture<Resp> reportStorageUsage(const QString &msgId, const QString &fileId, qint64 byteSize, bool success,
                                            const QString &message);

    // ---- cloud settings and object storage (all guarded) ----
    // On success data is a UserConfig.
    static QFuture<Resp> getUserConfig();
    static QFuture<Resp> setUserConfig(bool enableAutoDownload);
    // On success data is a QList<StorageAccessConfig>.
    static QFuture<Resp> getStorageAccessConfigList();
    // Sends every field of `config` but its id.
    static QFuture<Resp> createStorageAccessConfig(const StorageAccessConfig &config);
    static QFuture<Resp> updateStorageAccessConfig(const StorageAccessConfig &config);
    static QFuture<Resp> deleteStorageAccessConfig(qint64 id);
    // The configuration in use: Resp(0, "", StorageAccessConfig); a null
    // configuration is a failure (-1).
    static QFuture<Resp> getUserStorageAccessConfig();
    static QFuture<Resp> setUserStorageAccessConfig(qint64 accessConfigId);

    // ---- drives (all guarded) ----
    // On success data is a QList<PanInfo>, the catalogue of drive kinds.
    static QFuture<Resp> getPanList();
    // On success data is a QList<UserPanInfo>; each drive's password kept in
    // the cloud is kept on this device too, enciphered as it came.
    static QFuture<Resp> getUserPanList();
    // `pwd` is the enciphered password, or none to keep it out of the cloud.
    // On success data is the UserPanInfo.
    static QFuture<Resp> createUserPan(const QString &account, const std::optional<QString> &customName, qint64 panId,
                                       const std::optional<QString> &pwd, const std::optional<QString> &serverUrl);
    static QFuture<Resp> updateUserPan(qint64 id, qint64 panId, const std::optional<QString> &customName,
                                       const std::optional<QString> &pwd, const std::optional<QString> &serverUrl,
                                       const QString &account);
    static QFuture<Resp> deleteUserPan(qint64 id);

    // The body of a device registration: this device's record with no
    // address, port or addresses, "allIps" as the text "-". Its certificate's
    // fingerprint is sent: the account's other devices know this one on the
    // local network by it.
    static QByteArray deviceRegistrationBody(const Device &device);

    // Sends a request and reads the answer as a Resp (fails on any error).
    static QFuture<Resp> call(CloudRequest request);
    // The answer's JSON text with the values of the given keys left out.
    static QByteArray redactedText(const Resp &resp, const QStringList &hiddenKeys);
    // A compact JSON object with its keys in the given order.
    static QByteArray orderedObject(const QList<QPair<QString, QJsonValue>> &members);
};

} // namespace kvr
