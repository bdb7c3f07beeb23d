#include "cloud/im/im_provider_notifier.h"

#include "cloud/account/user_provider.h"
#include "cloud/api/cloud_api_error.h"
#include "cloud/api/kvr_api.h"
#include "cloud/im/im_client.h"
#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/identity/own_device.h"

namespace kvr {

static const kvr::Logger log("im-provider");

QString IMProviderNotifier::buildChatUserId(qint64 userId, const QString &did)
{
    return QString::number(userId) + QLatin1Char('-') + did.trimmed();
}

QFuture<bool> IMProviderNotifier::loginToIM()
{
    const Device device = container().read(ownDeviceProvider).state();
    setState(ImStateData{device, QString()});
    return KvrApi::registerDevice(device)
        .then(this,
              [this, device](const Resp &resp) -> QFuture<bool> {
                  if (!resp.isSuccess()) {
                      log.info(QStringLiteral("设备注册失败了！"));
                      throw CloudApiError(resp.msg);
                  }
                  const auto registered = resp.dataAs<ImStateData>();
                  setState(registered);
                  const auto token = container().read(userProvider).getToken();
                  if (!token) {
                      container().read(overlayProvider).showToast(QStringLiteral("当前未登录，不能发送消息"));
                      return QtFuture::makeReadyFuture(false);
                  }
                  const QString userId = buildChatUserId(token->userId, device.did.value_or(QString()));
                  m_chatUserId = userId;
                  return ImClient::instance().login(userId, registered.token).then(this, [](const ImResult &r) {
                      if (r.code == 0)
                          log.info(QStringLiteral("[im] login im success"));
                      else
                          log.info(QStringLiteral("[im] login im failed: code = %1, desc = %2").arg(r.code).arg(r.desc));
                      return true;
                  });
              })
        .unwrap();
}

QFuture<void> IMProviderNotifier::loginExitIM()
{
    setState(std::nullopt);
    return ImClient::instance().logout().then(this, [](const ImResult &r) {
        if (r.code == 0)
            log.info(QStringLiteral("[im] login out success"));
        else
            log.info(QStringLiteral("[im] login out fail: code = %1, desc = %2").arg(r.code).arg(r.desc));
    });
}

} // namespace kvr
