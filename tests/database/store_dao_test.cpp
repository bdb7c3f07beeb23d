/*
 * Runs the drive transfer and outbox DAOs against m_db, the database the fixture provides. A case
 * builds rows with transfer() or outboxFile(), writes them through its DAO, then reads them back
 * or checks the text failureOf() gives for a refused write. The cases check exact row counts, so
 * they need tables that start empty.
 */
#include "database_test_support.h"

#include "database/daos/pan_entity_dao.h"
#include "database/daos/select_file_dao.h"

#include <QTest>

using namespace kvr;
using namespace kvr::test;

namespace {

PanLocalEntityTbCompanion transfer(const QString &panPath, const QString &localPath, const QDateTime &time)
{
    return PanLocalEntityTbCompanion{std::nullopt,
                                     QStringLiteral("report.pdf"),
                                     QStringLiteral("pdf"),
                                     1234,
                                     QStringLiteral("drive-1"),
                                     panPath,
                                     localPath,
                                     time};
}

SelectFileTbCompanion outboxFile(const QString &path)
{
    return SelectFileTbCompanion{std::nullopt, path.section(QLatin1Char('/'), -1), path};
}

} // namespace

class StoreDaoTest : public DatabaseTest {
    Q_OBJECT

private slots:
    void driveTransferIsFoundByPath()
    {
        PanEntityDao dao(*m_db);
        QVERIFY(!await(dao.getPanLocalEntity(QStringLiteral("/docs/report.pdf"))));
        // The 999 ms are there to be lost: the row read back below holds 1700000000 whole seconds,
        // so the time is cut, not rounded up.
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(1700000000999);
        const qint64 older =
            await(dao.addRecord(transfer(QStringLiteral("/docs/report.pdf"), QStringLiteral("/l/1"), first)));
        const qint64 newer = await(
            dao.addRecord(transfer(QStringLiteral("/docs/report.pdf"), QStringLiteral("/l/2"), first.addSecs(60))));
        QVERIFY(newer > older);
        QCOMPARE(await(dao.getByPanPath(QStringLiteral("/docs/report.pdf"))).size(), 2);

        // Two rows share this path and the older one answers, hence /l/1. The entity carries id 0
        // instead of its row's id, so deleteById() needs the id that addRecord() returned.
        const auto entity = await(dao.getPanLocalEntity(QStringLiteral("/docs/report.pdf")));
        KVR_COMPARE(entity,
                    std::optional(PanLocalEntity{0, QStringLiteral("report.pdf"), QStringLiteral("pdf"), 1234,
                                                 QStringLiteral("drive-1"), QStringLiteral("/docs/report.pdf"),
                                                 QStringLiteral("/l/1"), QDateTime::fromSecsSinceEpoch(1700000000)}));

        await(dao.addRecord(transfer(QString(""), QStringLiteral("/l/3"), first)));
        QCOMPARE(await(dao.getByPanPath(QString(""))).size(), 1);
        // /l/3 is the local path of the row just added. The lookup goes by drive path alone, so it
        // finds nothing.
        QCOMPARE(await(dao.getByPanPath(QStringLiteral("/l/3"))).size(), 0);

        QCOMPARE(await(dao.deleteById(newer + 100)), 0);
        QCOMPARE(await(dao.deleteById(older)), 1);
        QCOMPARE(await(dao.getPanLocalEntity(QStringLiteral("/docs/report.pdf")))->localPath,
                 std::optional<QString>(QStringLiteral("/l/2")));
    }

    void driveTransferNeedsEveryValue()
    {
        PanEntityDao dao(*m_db);
        auto c = transfer(QStringLiteral("/p"), QStringLiteral("/l"), QDateTime::currentDateTime());
        c.webdavClientId.reset();
        QVERIFY(failureOf(dao.addRecord(c)).contains(QStringLiteral("webdav_client_id")));
    }

    void outboxKeepsFilesNewestFirst()
    {
        SelectFileDao dao(*m_db);
        QCOMPARE(await(dao.clear()), 0);
        await(dao.batchAddRecords({}));
        await(dao.addRecord(outboxFile(QStringLiteral("/a/one.txt"))));
        // Rows now went in as one, two, one. Newest first puts the batch's last entry at index 0
        // and two.txt at index 1. A repeated path is kept as a row of its own, so deleting by it
        // removes 2 and clear() the remaining 1.
        await(
            dao.batchAddRecords({outboxFile(QStringLiteral("/a/two.txt")), outboxFile(QStringLiteral("/a/one.txt"))}));
        const auto rows = await(dao.getList());
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].filePath, QStringLiteral("/a/one.txt"));
        KVR_COMPARE(rows[1], (SelectFileTbData{rows[1].id, QStringLiteral("two.txt"), QStringLiteral("/a/two.txt")}));
        QCOMPARE(await(dao.deleteByFilePath(QStringLiteral("/a/one.txt"))), 2);
        QCOMPARE(await(dao.clear()), 1);
        QCOMPARE(await(dao.getList()).size(), 0);
    }

    void failedBatchAddsNothing()
    {
        SelectFileDao dao(*m_db);
        SelectFileTbCompanion noPath{std::nullopt, QStringLiteral("x"), std::nullopt};
        // The valid entry comes first so that there is something to undo: a batch that stopped at
        // the bad one without rolling back would leave one row.
        QVERIFY(failureOf(dao.batchAddRecords({outboxFile(QStringLiteral("/a/1")), noPath}))
                    .contains(QStringLiteral("file_path")));
        QCOMPARE(await(dao.getList()).size(), 0);
    }
};

KVR_DATABASE_TEST(StoreDaoTest)
#include "store_dao_test.moc"
