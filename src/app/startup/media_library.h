#pragma once

namespace kvr {

// Readies the process for the media library, which is loaded only when a
// video is first shown (home/media/media_library.h): libmpv needs the C
// numeric locale, and the locale is set here, before any thread starts, as
// changing it later is not safe.
void prepareMediaLibrary();

} // namespace kvr
