#pragma once

#include <QObject>
#include <QString>

namespace kvr {

// An outbox entry as the screens show it (QML: `outboxEntry`): a text entry
// has its text and a quoted one-line title, a file its name as title; the
// type by name; `thumbnail` a data URL of the picture bytes, or "".
struct OutboxEntry {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString fileType MEMBER fileType CONSTANT)
    Q_PROPERTY(qint64 size MEMBER size CONSTANT)
    Q_PROPERTY(QString sizeText MEMBER sizeText CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(bool isText MEMBER isText CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString thumbnail MEMBER thumbnail CONSTANT)
public:
    QString name;
    QString title;
    QString fileType;
    qint64 size = 0;
    QString sizeText;
    QString path;
    bool isText = false;
    QString text;
    QString thumbnail;

    bool operator==(const OutboxEntry &) const = default;
};

} // namespace kvr
