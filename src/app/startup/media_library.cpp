#include "app/startup/media_library.h"

#include "core/logging/logger.h"

#include <mpv/client.h>

#include <clocale>

namespace kvr {

bool initializeMediaLibrary()
{
    // libmpv refuses to create a player unless LC_NUMERIC is "C"; the toolkit
    // sets the locale from the environment when it starts, so reset it here.
    std::setlocale(LC_NUMERIC, "C");
    const unsigned long version = mpv_client_api_version();
    if ((version >> 16) != MPV_CLIENT_API_VERSION >> 16) {
        Logger("Main").warning(QStringLiteral("Media library has an unexpected API version"));
        return false;
    }
    return true;
}

} // namespace kvr
