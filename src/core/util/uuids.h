#pragma once

#include <QStringList>

namespace kvr {

// `count` new random (version 4) UUIDs as text without braces, the form
// QUuid::createUuid().toString(QUuid::WithoutBraces) gives, drawn from the
// system's generator in one call: an offer of many files needs one per file,
// and a call per UUID costs a system call each.
QStringList newUuids(qsizetype count);

} // namespace kvr
