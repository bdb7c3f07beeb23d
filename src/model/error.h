#pragma once

#include <QString>
#include <stdexcept>

namespace kvr {

// The error of a local operation. Each layer derives its own type from it
// (DatabaseError, HttpError, ...) so callers can catch one base and show what().
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    explicit Error(const char *message) : std::runtime_error(message) {}

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace kvr
