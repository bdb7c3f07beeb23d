#include "core/util/storage_permission.h"

namespace kvr {

bool requestStoragePermission(bool /*showTips*/) { return true; }

} // namespace kvr
