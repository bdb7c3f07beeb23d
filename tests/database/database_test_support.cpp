/*
 * Gives the database tests raw SQL access to a file, through connections that live for one call,
 * and holds the list of test factories.
 */
#include "database_test_support.h"

#include "database/sql/sql_connection.h"

namespace kvr::test {

void execRaw(const QString &path, const QStringList &statements)
{
    SqlConnection db(path);
    for (const auto &sql : statements)
        db.execute(sql);
}

qint64 rawScalar(const QString &path, const QString &sql)
{
    SqlConnection db(path);
    return db.scalar(sql).value_or(-1);
}

QList<TestFactory> &registeredTests()
{
    // Built on first use, so a registration during static initialisation finds it ready.
    static QList<TestFactory> tests;
    return tests;
}

int registerTest(TestFactory factory)
{
    registeredTests().append(std::move(factory));
    return registeredTests().size();
}

} // namespace kvr::test
