#pragma once

#include <QObject>

#include <optional>

namespace kvr {

// Where the theme learns the desktop's light or dark preference. The platform
// layer provides it; the theme only listens.
class AppearanceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True for "prefer dark", false for "prefer light", nothing when the
    // desktop states no preference.
    virtual std::optional<bool> prefersDark() const = 0;

signals:
    void changed();
};

} // namespace kvr
