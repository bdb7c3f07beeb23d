#pragma once

#include "database/app_database.h"
#include "model/record/record.h"
#include "database/database_error.h"
#include "support/await_future.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kvr::test {

// The message of the DatabaseError a future fails with; empty when it succeeds.
template <class T>
QString failureOf(QFuture<T> future)
{
    try {
        await(future);
    } catch (const DatabaseError &e) {
        return e.message().isEmpty() ? QStringLiteral("(empty error)") : e.message();
    }
    return {};
}

// A database file in a temporary folder.
class TempDatabase {
public:
    TempDatabase() : m_path(m_dir.filePath(QStringLiteral("kvr.db"))) {}
    QString path() const { return m_path; }
    // A database object over the file; nothing is opened until a statement runs.
    std::unique_ptr<AppDatabase> open() const { return std::make_unique<AppDatabase>(m_path); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The fixture of the access-object tests: each test function gets a fresh
// database file (m_file) and a database object over it (m_db), closed before
// the file goes. A test class derives from it and uses m_db.
class DatabaseTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TempDatabase> m_file;
    std::unique_ptr<AppDatabase> m_db;

private slots:
    void init()
    {
        m_file = std::make_unique<TempDatabase>();
        m_db = m_file->open();
    }
    void cleanup()
    {
        m_db.reset();
        m_file.reset();
    }
};

// Runs `sql` statements on a connection of the caller's thread.
void execRaw(const QString &path, const QStringList &statements);
qint64 rawScalar(const QString &path, const QString &sql);

// Test classes register themselves here; test_main runs each.
using TestFactory = std::function<QObject *()>;
int registerTest(TestFactory factory);
QList<TestFactory> &registeredTests();

} // namespace kvr::test

#define KVR_DATABASE_TEST(Class)                                                                                       \
    static const int kvrRegistered##Class = kvr::test::registerTest([] { return new Class; });

// QCOMPARE for records and optional values, printing both sides on failure.
#define KVR_COMPARE(actual, expected)                                                                                  \
    do {                                                                                                               \
        const auto &kvrActual = (actual);                                                                              \
        const auto &kvrExpected = (expected);                                                                          \
        QVERIFY2(kvrActual == kvrExpected,                                                                             \
                 qPrintable(QStringLiteral("\n   Actual: ") + kvr::toDisplayString(kvrActual) +                        \
                            QStringLiteral("\n Expected: ") + kvr::toDisplayString(kvrExpected)));                     \
    } while (false)
