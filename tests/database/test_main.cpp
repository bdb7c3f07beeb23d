#include "database_test_support.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

// Runs every registered test class; fails when any of them fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const auto &factory : kvr::test::registeredTests()) {
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
