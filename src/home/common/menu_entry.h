#pragma once

#include "core/record/record.h"

namespace kvr {

// One entry of a context menu: handlers act on its id, the text is only shown.
struct MenuEntry {
    QString id;
    QString text;

    bool operator==(const MenuEntry &) const = default;
};
KVR_RECORD(MenuEntry, (id, text))

} // namespace kvr
