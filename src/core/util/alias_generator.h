#pragma once

#include <QString>

namespace kvr {

// A random device name: one adjective and one fruit of the translations' word
// lists joined by a blank ("Clever Mango"), each picked uniformly.
QString generateRandomAlias();

} // namespace kvr
