/*
 * Builds FileErrors from system error numbers and Qt file failures, replacing the catch-all kind
 * with fileError so that the user still reads of a file problem.
 */
#include "core/files/file_error.h"

#include "core/i18n/error_text.h"

#include <QFileDevice>

#include <cstring>

namespace kvr {

FileError::FileError(const QString &what, int error)
    : Error(
          [error] {
              const ErrorKind kind = errnoKind(error);
              return kind == ErrorKind::other ? ErrorKind::fileError : kind;
          }(),
          what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
{}

FileError FileError::ofDevice(const QString &what, const QFileDevice &file, int error)
{
    // Qt's permission error outranks the error number, which decides in the other cases.
    ErrorKind kind = file.error() == QFileDevice::PermissionsError ? ErrorKind::noPermission : errnoKind(error);
    if (kind == ErrorKind::other)
        kind = ErrorKind::fileError;
    return FileError(kind, what + QStringLiteral(": ") + file.errorString());
}

} // namespace kvr
