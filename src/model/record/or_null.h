#pragma once

#include <QVariant>

#include <optional>

namespace kvr {

// An absent field as null, as in the record's JSON form: what the screens
// read of an optional field of a record they see by type.
template <class T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

} // namespace kvr
