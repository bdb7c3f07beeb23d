/*
 * Defines the device settings table; the unique did allows one row per device, and
 * enable_clipboard_sync becomes 0 when left out.
 */
#include "database/tables/device_setting_tb.h"

namespace kvr {

const TableDef &DeviceSettingTb::def()
{
    static const TableDef table{
        QStringLiteral("device_setting_tb"),
        {
            idColumn(),
            textColumn(QStringLiteral("did")).unique(),
            booleanColumn(QStringLiteral("enable_clipboard_sync")).withDefault(QStringLiteral("0")),
        }};
    return table;
}

} // namespace kvr
