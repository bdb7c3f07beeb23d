#include "cloud/im/init_im.h"

#include "cloud/im/im_client.h"
#include "core/logging/logger.h"

namespace kvr {

namespace {
const Logger log("Init");
}

void initIM()
{
    log.info(QStringLiteral("start init im"));
    try {
        ImClient &client = ImClient::instance();
        static bool listening = false;
        if (!listening) {
            QObject::connect(&client, &ImClient::connectionStateChanged, &client,
                             [](const QString &state) { log.info(QStringLiteral("im connection: ") + state); });
            listening = true;
        }
        const int result = client.initSdk(QStringLiteral(KVR_IM_APP_ID));
        if (result != 0) {
            log.info(QStringLiteral("im init failed"));
            return;
        }
        log.info(QStringLiteral("im init success"));
        client.setReceiveListenerEnabled(true);
        log.info(QStringLiteral("im receive listener set success"));
    } catch (const std::exception &e) {
        log.info(QStringLiteral("im init failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kvr
