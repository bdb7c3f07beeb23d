#include "nearby/http/held_addresses.h"

#include <QHostAddress>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace kvr {

namespace {

struct Held {
    std::mutex mutex;
    // None until the addresses were first read.
    std::shared_ptr<const std::vector<std::uint32_t>> addresses;
};

Held &held()
{
    static Held h;
    return h;
}

} // namespace

void setHeldAddresses(const QStringList &addresses)
{
    auto list = std::make_shared<std::vector<std::uint32_t>>();
    for (const QString &text : addresses) {
        bool ok = false;
        const quint32 ipv4 = QHostAddress(text).toIPv4Address(&ok);
        if (ok)
            list->push_back(ipv4);
    }
    std::sort(list->begin(), list->end());
    Held &h = held();
    const std::lock_guard lock(h.mutex);
    h.addresses = std::move(list);
}

bool heldAddress(std::uint32_t ipv4)
{
    if ((ipv4 >> 24) == 127)
        return true;
    std::shared_ptr<const std::vector<std::uint32_t>> addresses;
    {
        Held &h = held();
        const std::lock_guard lock(h.mutex);
        addresses = h.addresses;
    }
    return !addresses || std::binary_search(addresses->begin(), addresses->end(), ipv4);
}

} // namespace kvr
