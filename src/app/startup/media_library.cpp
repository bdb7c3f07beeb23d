#include "app/startup/media_library.h"

#include <clocale>

namespace kvr {

void prepareMediaLibrary()
{
    // The toolkit sets the locale from the environment when it starts.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace kvr
