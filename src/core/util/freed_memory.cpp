#include "core/util/freed_memory.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace kvr {

void returnFreedMemorySoon()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setInterval(1000);
        QObject::connect(t, &QTimer::timeout, [] { malloc_trim(0); });
        return t;
    }();
    timer->start();
}

} // namespace kvr
