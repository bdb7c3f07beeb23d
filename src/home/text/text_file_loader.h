#pragma once

#include "home/text/text_file_reader.h"

#include <QObject>

namespace kvr {

// The text of one file for the text-file preview (QML type `TextFileLoader`,
// import Qinghedu): load() reads it away from the main thread; status
// and text follow the last load.
class TextFileLoader : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    enum Status { Idle, Reading, Ready, Missing, Failed };
    Q_ENUM(Status)

    using QObject::QObject;

    Status status() const { return m_status; }
    QString text() const { return m_text; }

    // Starts reading the file; an empty path is missing at once. A load
    // replaces any earlier one still running.
    Q_INVOKABLE void load(const QString &path);

signals:
    void changed();

private:
    void finish(const TextFileRead &read);

    Status m_status = Idle;
    QString m_text;
    int m_generation = 0;
};

} // namespace kvr
