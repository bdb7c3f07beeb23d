#include "cloud/im/im_client.h"

namespace kvr {

ImClient &ImClient::instance()
{
    static ImClient client;
    return client;
}

int ImClient::initSdk(const QString &appId)
{
    bool ok = false;
    appId.toLongLong(&ok);
    if (!ok)
        return 6017; // invalid application id
    m_initialized = true;
    return 0;
}

} // namespace kvr
