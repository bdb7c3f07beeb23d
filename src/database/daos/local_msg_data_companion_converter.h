#pragma once

#include "database/tables/local_msg_data_tb.h"

#include <QVariantMap>

namespace kvr {

// Turns a cloud message companion into an in-memory map and back, so that a
// chat list can carry it with a message. The timestamp stays a QDateTime.
class LocalMsgDataCompanionConverter {
public:
    // Every value but the id must be present.
    static QVariantMap toJson(const LocalMsgDataTbCompanion &companion);
    // msgId, msgType, msgData, timestamp, userId and status are required;
    // sourceType defaults to 0, the device ids and chat key to the empty text.
    static LocalMsgDataTbCompanion fromJson(const QVariantMap &map);
};

} // namespace kvr
