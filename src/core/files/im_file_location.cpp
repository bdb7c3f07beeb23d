/*
 * Returns its argument as it is, an empty path included.
 */
#include "core/files/im_file_location.h"

namespace kvr {

QString getIMFileLocation(const QString &path) { return path; }

} // namespace kvr
