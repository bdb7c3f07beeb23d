#pragma once

#include <QObject>
#include <QString>

namespace kvr {

// One listed log file, for the application-log screen (QML: `logFile`): its
// name, path and folder, the time it was last written and its readable size,
// and the title the screen shows ("<modified>(<size>)").
struct LogFile {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(QString folder MEMBER folder CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    QString name;
    QString path;
    QString folder;
    QString modified;
    QString size;

    bool operator==(const LogFile &) const = default;
    QString title() const { return modified + QLatin1Char('(') + size + QLatin1Char(')'); }
};

} // namespace kvr
