#include "core/util/freed_memory.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace kvr {

namespace {
// Blocks from this size on are mapped on their own and unmapped when freed.
constexpr int kMappedFrom = 4 * 1024 * 1024;
// Free memory at the end of a pool beyond this goes back when a block is freed.
constexpr int kKeptAtEnd = 2 * 1024 * 1024;
} // namespace

void limitRetainedMemory()
{
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtEnd);
}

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
