/*
 * Maps a file kind to the cloud's number; kinds without their own case share 400.
 */
#include "model/nearby/cloud_file_code.h"

namespace kvr {

int cloudCodeFromFileType(FileType type)
{
    switch (type) {
    case FileType::image: return 10;
    case FileType::video: return 11;
    case FileType::pdf: return 12;
    case FileType::text: return 13;
    default: return 400;
    }
}

} // namespace kvr
