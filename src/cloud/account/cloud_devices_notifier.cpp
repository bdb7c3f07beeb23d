#include "cloud/account/cloud_devices_notifier.h"

#include "cloud/account/user_provider.h"

namespace kvr {

bool CloudDevicesNotifier::isMyDevice(const std::optional<QString> &did) const
{
    if (!did || did->isEmpty())
        return false;
    if (!container().read(userProvider).isLogined())
        return false;
    return state().contains(*did);
}

} // namespace kvr
