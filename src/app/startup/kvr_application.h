#pragma once

#include <QGuiApplication>

namespace kvr {

// The application object. Its event delivery is the error guard of the whole
// program: an exception that escapes a slot, a timer or an event handler is
// reported through reportErrorAndLog and the program goes on.
class KvrApplication : public QGuiApplication {
    Q_OBJECT
public:
    KvrApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace kvr
