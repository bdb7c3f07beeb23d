/*
 * Hands the optional drive texts to QML through orNull, so the getters treat absence alike.
 */
#include "model/drive/user_pan_info.h"

#include "model/record/or_null.h"

namespace kvr {

QVariant PanInfo::serverUrlValue() const { return orNull(serverUrl); }

QVariant UserPanInfo::customNameValue() const { return orNull(customName); }
QVariant UserPanInfo::serverUrlValue() const { return orNull(serverUrl); }

} // namespace kvr
