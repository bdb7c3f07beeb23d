/*
 * Prints the registration state with the signature replaced by fixed text.
 */
#include "cloud/model/im_state_data.h"

namespace kvr {

QString toString(const ImStateData &data)
{
    return QStringLiteral("ImStateData(device: %1, token: <hidden>)").arg(toString(data.device));
}

} // namespace kvr
