// What the multicast listener takes from the network and how many answers it
// gives: the intake of datagrams (copies, own records, malformed ones, each
// source's share, new devices) and the answers queue (repeats, addresses,
// how many at once), on clocks the tests set.

#include "nearby/discovery/announcement_answers.h"
#include "nearby/discovery/announcement_intake.h"
#include "nearby/model/multicast_dto.h"

#include <QPromise>
#include <QTest>

#include <memory>

using namespace kvr;

namespace {

// One datagram: from `sender`, the announcement of device number `device`
// (alias suffix `variant` makes other bytes of the same device), at `at` ms.
struct Datagram {
    // The address the datagram comes from. A taken device must report it as its ip, because the
    // announcement itself carries no address.
    QString sender;
    // Number 0 stands for this device, since intake() registers the fingerprint F0 as its own. A
    // negative number sends broken JSON instead of an announcement.
    int device = 0;
    int variant = 0;
    // An offset that intake() adds to its start time, so a row lists its datagrams in the order of
    // their times.
    qint64 at = 0;
    AnnouncementIntake::Outcome expected = AnnouncementIntake::Outcome::taken;
};

// The did and the fingerprint depend on the device number only, while the variant changes just the
// alias. Two variants of one device are therefore different bytes from the same device, which gets
// past the copy check without making a new device.
QByteArray announcement(int device, int variant)
{
    MulticastDto dto;
    dto.did = QStringLiteral("d%1").arg(device);
    dto.alias = QStringLiteral("Peer%1-%2").arg(device).arg(variant);
    dto.version = QStringLiteral("2.0");
    dto.deviceType = DeviceType::desktop;
    dto.fingerprint = QStringLiteral("F%1").arg(device);
    dto.announcement = true;
    return toJsonText(dto);
}

using Outcome = AnnouncementIntake::Outcome;
// Announcements to answer: address, port, at ms.
using Announced = QList<std::tuple<QString, int, qint64>>;

} // namespace

// Lets the type travel through addColumn() and QFETCH. The macro has to stand outside every
// namespace, and the alias below is needed because commas inside template arguments would split
// the macro's argument.
Q_DECLARE_METATYPE(QList<Datagram>)
Q_DECLARE_METATYPE(Announced)

class TestAnnouncements : public QObject {
    Q_OBJECT

private slots:
    void intake_data()
    {
        QTest::addColumn<QList<Datagram>>("datagrams");
        const QString a = QStringLiteral("10.0.0.2");
        // The same bytes count as a copy 30 ms after the first datagram, but are taken again 90 ms
        // after it.
        QTest::newRow("a copy through a second socket") << QList<Datagram>{
            {a, 1, 0, 0, Outcome::taken}, {a, 1, 0, 30, Outcome::copy}, {a, 1, 0, 90, Outcome::taken}};
        QTest::newRow("the next round is taken") << QList<Datagram>{
            {a, 1, 0, 0, Outcome::taken}, {a, 1, 0, 400, Outcome::taken}, {a, 1, 0, 1900, Outcome::taken}};
        QTest::newRow("own announcement") << QList<Datagram>{{a, 0, 0, 0, Outcome::own}};
        // The broken datagram must not hold back the valid one that follows from the same address
        // 1 ms later.
        QTest::newRow("malformed") << QList<Datagram>{{a, -1, 0, 0, Outcome::malformed}, {a, 1, 0, 1, Outcome::taken}};
        // One device with a new variant each time uses up the source's share, so neither the copy
        // check nor the limit on new devices can be what refuses it.
        QList<Datagram> share;
        for (int i = 0; i < AnnouncementIntake::kSourceBurst; ++i)
            share << Datagram{a, 1, i, 0, Outcome::taken};
        // With the burst spent, one more is refused while another address still gets through.
        // After exactly kSourceRefillMs a single datagram fits again, so of variants 100 and 101,
        // which share that moment, only the first is taken.
        share << Datagram{a, 1, 99, 0, Outcome::sourceRate}
              << Datagram{QStringLiteral("10.0.0.3"), 2, 0, 0, Outcome::taken}
              << Datagram{a, 1, 100, AnnouncementIntake::kSourceRefillMs, Outcome::taken}
              << Datagram{a, 1, 101, AnnouncementIntake::kSourceRefillMs, Outcome::sourceRate};
        QTest::newRow("one source's share") << share;
        // Each datagram brings another device from the same address, 300 ms apart, until the
        // source's allowance for new devices is spent. The times stay in order only while
        // kNewPerSourceBurst times 300 is not above 2000.
        QList<Datagram> fakes;
        for (int i = 1; i <= AnnouncementIntake::kNewPerSourceBurst; ++i)
            fakes << Datagram{a, i, 0, i * 300, Outcome::taken};
        // Device 50 is one too many, but device 1, already known, is still taken with new bytes.
        // One refill period later there is room for device 51 and not yet for device 52, 300 ms
        // after it.
        fakes << Datagram{a, 50, 0, 2000, Outcome::newDeviceRate} << Datagram{a, 1, 1, 2300, Outcome::taken}
              << Datagram{a, 51, 0, 2000 + AnnouncementIntake::kNewPerSourceRefillMs, Outcome::taken}
              << Datagram{a, 52, 0, 2300 + AnnouncementIntake::kNewPerSourceRefillMs, Outcome::newDeviceRate};
        QTest::newRow("new devices from one source") << fakes;
        QList<Datagram> crowd;
        for (int i = 1; i <= AnnouncementIntake::kNewBurst; ++i)
            crowd << Datagram{QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1), i, 0, 0, Outcome::taken};
        // The next stranger is refused although its address sent nothing before. Device 1, at the
        // address the loop gave it, is still taken, and one new device fits after kNewRefillMs.
        crowd << Datagram{QStringLiteral("10.2.0.1"), 1000, 0, 0, Outcome::newDeviceRate}
              << Datagram{QStringLiteral("10.1.0.2"), 1, 1, 100, Outcome::taken}
              << Datagram{QStringLiteral("10.2.0.2"), 1001, 0, AnnouncementIntake::kNewRefillMs, Outcome::taken};
        QTest::newRow("new devices from everywhere") << crowd;
        // At this moment device 2 has been silent for kForgetNewMs + 1000 and is forgotten, while
        // device 1, heard at half that period, is still known. Devices 10 to 13 spend the source's
        // allowance first, so device 2 is refused as new and device 1 passes. Those four are
        // written out and must follow kNewPerSourceBurst if it changes.
        const qint64 later = AnnouncementIntake::kForgetNewMs + 1000;
        QTest::newRow("a device unseen for long is new again")
            << QList<Datagram>{{a, 1, 0, 0, Outcome::taken},
                               {a, 2, 0, 0, Outcome::taken},
                               {a, 1, 1, AnnouncementIntake::kForgetNewMs / 2, Outcome::taken},
                               {a, 10, 0, later, Outcome::taken},
                               {a, 11, 0, later, Outcome::taken},
                               {a, 12, 0, later, Outcome::taken},
                               {a, 13, 0, later, Outcome::taken},
                               {a, 2, 1, later, Outcome::newDeviceRate},
                               {a, 1, 2, later, Outcome::taken}};
    }

    void intake()
    {
        QFETCH(QList<Datagram>, datagrams);
        AnnouncementIntake intake;
        // F0 makes device number 0 our own. The announcements set no port, and the port expected
        // of each taken device below is the same 53317.
        intake.setOwn(QStringLiteral("F0"), 53317, false);
        const qint64 start = 5'000'000;
        for (const Datagram &d : datagrams) {
            // The broken text is JSON that ends before its object is closed.
            const QByteArray data = d.device < 0 ? QByteArray("{\"alias\": 5") : announcement(d.device, d.variant);
            const auto result = intake.take(data, d.sender, start + d.at);
            QCOMPARE(result.outcome, d.expected);
            // Only a taken datagram yields a device; each other outcome must leave it empty.
            QCOMPARE(result.device.has_value(), d.expected == Outcome::taken);
            if (result.device) {
                QCOMPARE(result.device->ip, d.sender);
                QCOMPARE(result.device->port, 53317);
                QVERIFY(result.announce);
            }
            if (d.expected == Outcome::malformed)
                QVERIFY(!result.error.isEmpty());
        }
    }

    // Answers: one per announcement (not per round), a few per address a
    // minute; the times are the answers queue's clock.
    void answers_data()
    {
        QTest::addColumn<Announced>("announcements");
        QTest::addColumn<int>("answered");
        QTest::addColumn<bool>("known"); // a device of the history, from where it is known
        using A = Announced;
        // Announcements spaced exactly one repeat interval apart, the shortest spacing that the
        // row "announced again later" shows to be answered anew.
        const auto every5s = [](int times) {
            A announced;
            for (int i = 0; i < times; ++i)
                announced.append({"10.0.0.2", 53317, i * AnnouncementAnswers::kRepeatMs});
            return announced;
        };
        // The stranger gets four of six answers: three, the allowance the row with many ports
        // shows, plus what refills over the five intervals. The known device in the next row gets
        // all six.
        QTest::newRow("a stranger announcing again and again") << every5s(6) << 4 << false;
        QTest::newRow("a known device announcing again and again") << every5s(6) << 6 << true;
        // Being known does not lift the limit altogether: one of these five stays unanswered. Only
        // the number of answers is compared, not which port got them.
        QTest::newRow("a known device's address, many ports at once")
            << A{{"10.0.0.9", 1, 0},
                 {"10.0.0.9", 2, 0},
                 {"10.0.0.9", 3, 0},
                 {"10.0.0.9", 4, 10},
                 {"10.0.0.9", 5, AnnouncementAnswers::kKnownRefillMs}}
            << 4 << true;
        QTest::newRow("three rounds, one answer")
            << A{{"10.0.0.2", 53317, 0}, {"10.0.0.2", 53317, 500}, {"10.0.0.2", 53317, 2000}} << 1 << false;
        QTest::newRow("announced again later")
            << A{{"10.0.0.2", 53317, 0}, {"10.0.0.2", 53317, AnnouncementAnswers::kRepeatMs}} << 2 << false;
        // A different port each time gets past the repeat check, so the address's own allowance is
        // what stops the answers at three.
        QTest::newRow("many ports of one address")
            << A{{"10.0.0.9", 1, 0}, {"10.0.0.9", 2, 0}, {"10.0.0.9", 3, 0}, {"10.0.0.9", 4, 0}, {"10.0.0.9", 5, 10}}
            << 3 << false;
        QTest::newRow("one address refills") << A{{"10.0.0.9", 1, 0},
                                                  {"10.0.0.9", 2, 0},
                                                  {"10.0.0.9", 3, 0},
                                                  {"10.0.0.9", 4, AnnouncementAnswers::kPerAddressRefillMs}}
                                             << 4 << false;
        // Four answers at one moment are more than one address would get, which shows that the
        // allowance is counted for each address separately.
        QTest::newRow("other addresses")
            << A{{"10.0.0.2", 1, 0}, {"10.0.0.3", 1, 0}, {"10.0.0.4", 1, 0}, {"10.0.0.5", 1, 0}} << 4 << false;
    }

    void answers()
    {
        QFETCH(Announced, announcements);
        QFETCH(int, answered);
        QFETCH(bool, known);
        qint64 now = 1'000'000;
        int started = 0;
        // Each answer ends at once, so the limit on running answers does not disturb the count of
        // those started.
        AnnouncementAnswers queue([&](const Device &) {
            ++started;
            return QtFuture::makeReadyFuture();
        });
        // The clock reads `now` by reference, so the loop must set it before each enqueue().
        queue.setClock([&] { return now; });
        for (const auto &[ip, port, at] : announcements) {
            now = 1'000'000 + at;
            Device peer;
            peer.ip = ip;
            peer.port = port;
            queue.enqueue(peer, known);
            // Lets whatever the finished answer left in the event loop run before the next
            // announcement comes.
            QCoreApplication::processEvents();
        }
        QCOMPARE(started, answered);
    }

    // A few answers run at once, the others wait in order up to a bound; each
    // that ends, however it ends, lets the next one start.
    void fewAnswersRunAtOnce()
    {
        // Holds the only lasting reference to each promise, so the test decides when and how an
        // answer ends.
        QList<std::shared_ptr<QPromise<void>>> running;
        QStringList order;
        AnnouncementAnswers queue([&](const Device &peer) {
            order << peer.ip;
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            running << promise;
            return promise->future();
        });
        // Ten more than can run and wait together; the checks below show that these are dropped
        // rather than queued.
        const int total = AnnouncementAnswers::kRunning + AnnouncementAnswers::kWaiting + 10;
        for (int i = 0; i < total; ++i) {
            Device peer;
            peer.ip = QStringLiteral("10.%1.%2.1").arg(i / 200).arg(i % 200);
            peer.port = 53317;
            queue.enqueue(peer);
        }
        QCOMPARE(queue.running(), AnnouncementAnswers::kRunning);
        QCOMPARE(queue.waiting(), AnnouncementAnswers::kWaiting);
        QCOMPARE(running.size(), AnnouncementAnswers::kRunning);

        // The three ways to end: normally, with an exception, and by destroying the promise
        // unfinished, which cancels its future.
        running[0]->finish();
        running[1]->setException(std::make_exception_ptr(std::runtime_error("refused")));
        running[1]->finish();
        running.takeAt(2).reset(); // dropped unfinished: cancelled
        // takeAt() took one promise out of the list and three freed places start three more, hence
        // minus 1 plus 3.
        QTRY_COMPARE(running.size(), AnnouncementAnswers::kRunning - 1 + 3);
        QCOMPARE(queue.running(), AnnouncementAnswers::kRunning);
        QCOMPARE(queue.waiting(), AnnouncementAnswers::kWaiting - 3);
        // The first answer started from the queue is the one that waited longest, the peer
        // enqueued with number kRunning.
        QCOMPARE(order.at(AnnouncementAnswers::kRunning),
                 QStringLiteral("10.0.%1.1").arg(AnnouncementAnswers::kRunning));
    }
};

QTEST_GUILESS_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
