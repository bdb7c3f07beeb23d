// Memory over hundreds of offers, on the built program as a peer meets it:
// the qinghedu executable runs on one test host, on a display of its own,
// and offer_peer on another makes 500 offers to it, each ending one way (sent
// whole, cancelled by the sender, cancelled by the person, declined, the
// sender gone halfway through a file or before a file's first byte), with
// quick-save on and off. Where the program asks its user, the person answers
// in its window, through the screen reader (the accessibility bus), as
// someone with a keyboard would. The program's resident memory must come back
// to where it was before the 500 offers: it lives in the tray for weeks.
//
// Needs root, the ip tool, Xvfb, dbus-daemon and at-spi2-core; run it inside
// `unshare -n`.

#include "support/host_process.h"
#include "support/screen_reader.h"
#include "support/test_desktop.h"
#include "support/test_hosts.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

using namespace kvr::test;

namespace {

// The offers of a row, after a few that fill the caches and compile the pages.
constexpr int kOffers = 500;
constexpr int kWarmUp = 20;
// What the 500 offers may leave behind.
constexpr double kBoundMiB = 5.0;

constexpr uint kEscape = 0xff1b; // the X key symbol

enum class Outcome { finished, cancelledBySender, cancelledByPerson, declined, senderGone, bodyNeverSent };

// Resident memory of a process, from /proc/<pid>/status; 0 when it is gone.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The built program on a test host, with a home of its own.
class Program {
public:
    Program(const QString &ns, const TestDesktop &desktop, const QJsonObject &settings) : m_ns(ns)
    {
        const QString data = m_home.filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/qinghedu"));
        QDir().mkpath(inbox());
        QJsonObject values = settings;
        values.insert(QStringLiteral("cv_version"), 1);
        values.insert(QStringLiteral("cv_alias"), QStringLiteral("测试台式机"));
        values.insert(QStringLiteral("cv_destination"), inbox());
        QFile file(data + QStringLiteral("/qinghedu/settings.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(QJsonObject{{"format", 1}, {"values", values}}).toJson());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data);
        desktop.addTo(environment);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(output());
        m_process.setStandardErrorFile(output());
        // `ip netns exec` runs the program in its place: its id is the program's.
        m_process.start(QStringLiteral("ip"),
                        {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral(KVR_APP_BINARY)});
    }
    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    double residentMiB() const { return ::residentMiB(m_process.processId()); }
    QString inbox() const { return m_home.filePath(QStringLiteral("inbox")); }
    // What the program printed, for a failure message.
    QString outputTail() const
    {
        QFile file(output());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

private:
    QString output() const { return m_home.filePath(QStringLiteral("program.out")); }

    QString m_ns;
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace

Q_DECLARE_METATYPE(Outcome)

// Sends one command to the peer and fails the test unless it answers "ok".
#define PEER_OK(line)                                                                                                  \
    do {                                                                                                               \
        const QString answer_ = peer(line);                                                                            \
        QVERIFY2(answer_.startsWith(QLatin1String("ok")), qPrintable(failed(line, answer_)));                          \
    } while (false)
// The same for a request whose status the peer reports.
#define PEER_STATUS(line, expected)                                                                                    \
    do {                                                                                                               \
        const QString answer_ = peer(line);                                                                            \
        QVERIFY2(answer_ == QStringLiteral("ok %1").arg(expected), qPrintable(failed(line, answer_)));                 \
    } while (false)
// The person presses the button of that name.
#define PRESS(name) QVERIFY2(press(QStringLiteral(name)), "no button \"" name "\" to press")

class OfferMemoryHostsTest : public QObject {
    Q_OBJECT

    TestHosts m_hosts{QStringLiteral("10.87.0")};
    TestDesktop m_desktop;
    std::unique_ptr<HostProcess> m_peer;
    std::unique_ptr<ScreenReader> m_reader;

    // The peer's answer to a command ("ok ..." or "error ...").
    QString peer(const QString &line) { return m_peer->command(line, 40000); }
    QString failed(const QString &line, const QString &answer) const
    {
        return QStringLiteral("%1 <- %2\n%3").arg(answer, line, m_peer->tail(4));
    }

    // The first button of that name that the window shows, other than `except`
    // (the one under a sheet), once it shows.
    std::optional<ScreenReader::Control> button(const QString &name,
                                                const std::optional<ScreenReader::Control> &except = {})
    {
        std::optional<ScreenReader::Control> shown;
        waitUntil([&] {
            for (const ScreenReader::Control &found : m_reader->buttons(name)) {
                if (found != except) {
                    shown = found;
                    return true;
                }
            }
            return false;
        });
        return shown;
    }

    // The person presses the first button of that name other than `except`
    // once the window shows it; answers the button pressed.
    std::optional<ScreenReader::Control> press(const QString &name,
                                               const std::optional<ScreenReader::Control> &except = {})
    {
        const auto shown = button(name, except);
        return shown && m_reader->press(*shown) ? shown : std::nullopt;
    }

    // One offer from the peer, through to its end.
    void offer(bool quickSave, Outcome outcome, int round)
    {
        // With quick-save on, files are taken at once but a single text still asks.
        const bool text = quickSave && outcome == Outcome::declined;
        PEER_OK(QStringLiteral("offer %1 %2").arg(round).arg(text ? "text" : "files"));
        if (outcome == Outcome::declined) {
            if (text) {
                // The back action declines the text that the page shows.
                QVERIFY2(button(QStringLiteral("复制")), "the text is not shown");
                QVERIFY(m_reader->key(kEscape));
            } else {
                PRESS("拒绝");
            }
            PEER_STATUS(QStringLiteral("answer"), 403);
            return;
        }
        if (outcome == Outcome::cancelledBySender && !quickSave) {
            // While the receive page asks; the offer then ends unanswered.
            QString answer;
            QVERIFY(waitUntil([&] { return (answer = peer(QStringLiteral("cancel"))) != QLatin1String("ok 403"); }));
            QVERIFY2(answer == QLatin1String("ok 200"), qPrintable(failed(QStringLiteral("cancel"), answer)));
            PEER_STATUS(QStringLiteral("answer"), 500);
            return;
        }
        if (!quickSave)
            PRESS("接受");
        PEER_STATUS(QStringLiteral("answer"), 200);
        PEER_STATUS(QStringLiteral("upload 0"), 200);
        switch (outcome) {
        case Outcome::finished: PEER_STATUS(QStringLiteral("upload 1"), 200); break;
        case Outcome::cancelledBySender: PEER_STATUS(QStringLiteral("cancel"), 200); break;
        case Outcome::cancelledByPerson: {
            // "取消" on the progress page, then "取消" in the sheet that asks
            // whether to; the next offer waits until the session is gone.
            const auto onPage = press(QStringLiteral("取消"));
            QVERIFY2(onPage, "no button \"取消\" on the progress page");
            QVERIFY2(press(QStringLiteral("取消"), onPage), "no button \"取消\" in the sheet");
            break;
        }
        case Outcome::senderGone: PEER_OK(QStringLiteral("cut 1 1500")); break;
        case Outcome::bodyNeverSent: PEER_OK(QStringLiteral("cut 1 0")); break;
        case Outcome::declined: break;
        }
    }

    // The lowest resident memory over a short while: what the program keeps
    // once the pages of the last offers and their garbage are gone.
    static double settledMiB(const Program &program)
    {
        double lowest = program.residentMiB();
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 3000) {
            QTest::qWait(100);
            lowest = std::min(lowest, program.residentMiB());
        }
        return lowest;
    }

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        if (const QString reason = TestDesktop::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        QVERIFY(m_hosts.create({QStringLiteral("desk"), QStringLiteral("peer")}));
        QVERIFY(m_desktop.start());
        QVERIFY(ScreenReader::switchOn(m_desktop.sessionBus()));
        m_peer = std::make_unique<HostProcess>(
            m_hosts.ns(QStringLiteral("peer")), QCoreApplication::applicationDirPath() + QStringLiteral("/offer_peer"),
            QStringList{m_hosts.ip(QStringLiteral("desk")), QStringLiteral("53317")});
    }

    void cleanupTestCase()
    {
        m_reader.reset();
        m_peer.reset();
    }

    // Before the fix the pages of the offers stayed: every offer that ended
    // cancelled or with errors left its page under the next one's (500 offers
    // cancelled by their sender kept about 200 MiB, as many sent by a sender
    // that broke off 330 MiB), and pages that came and went during a
    // transition all lived until the last transition ended (30 to 40 MiB kept
    // over 500 offers sent whole, 285 MiB over 500 withdrawn while the
    // receive page came in).
    void offersWithQuickSaveOn_data() { outcomes(); }
    void offersWithQuickSaveOn()
    {
        QFETCH(Outcome, outcome);
        offersGiveTheirMemoryBack(true, outcome);
    }
    void offersWithQuickSaveOff_data() { outcomes(); }
    void offersWithQuickSaveOff()
    {
        QFETCH(Outcome, outcome);
        offersGiveTheirMemoryBack(false, outcome);
    }

private:
    static void outcomes()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("finished") << Outcome::finished;
        QTest::newRow("cancelled by the sender") << Outcome::cancelledBySender;
        QTest::newRow("cancelled by the person") << Outcome::cancelledByPerson;
        QTest::newRow("declined") << Outcome::declined;
        QTest::newRow("sender gone halfway through a file") << Outcome::senderGone;
        QTest::newRow("a file's body never sent") << Outcome::bodyNeverSent;
    }

    void offersGiveTheirMemoryBack(bool quickSave, Outcome outcome)
    {
        // Where the person answers every offer, animations are off: each
        // answer would otherwise wait for the pages' transitions. Where the
        // sender alone decides, the pages come and go with their
        // transitions, as they do for most people.
        const bool personAnswers = quickSave ? outcome == Outcome::declined || outcome == Outcome::cancelledByPerson
                                             : outcome != Outcome::cancelledBySender;
        Program program(m_hosts.ns(QStringLiteral("desk")), m_desktop,
                        QJsonObject{{"cv_quick_save", quickSave}, {"cv_enable_animations", !personAnswers}});
        QVERIFY(program.started());
        m_reader = std::make_unique<ScreenReader>(m_desktop.sessionBus(), QStringLiteral("qinghedu"));
        const QString ready = peer(QStringLiteral("ready 20000"));
        QVERIFY2(ready == QLatin1String("ok"),
                 qPrintable(failed(QStringLiteral("ready"), ready) + program.outputTail()));

        int round = 0;
        for (; round < kWarmUp; ++round) {
            offer(quickSave, outcome, round);
            if (QTest::currentTestFailed())
                return;
        }
        const double before = settledMiB(program);
        QElapsedTimer took;
        took.start();
        for (; round < kWarmUp + kOffers; ++round) {
            offer(quickSave, outcome, round);
            if (QTest::currentTestFailed())
                return;
        }
        const qint64 offersMs = took.elapsed();
        double after = program.residentMiB();
        const bool returned = waitUntil([&] { return (after = program.residentMiB()) <= before + kBoundMiB; });
        qInfo("%d offers in %.1f s: resident memory %.1f MiB before, %.1f MiB after", kOffers, offersMs / 1000.0,
              before, after);
        QVERIFY2(returned,
                 qPrintable(QStringLiteral("%1 MiB kept after %2 offers").arg(after - before, 0, 'f', 1).arg(kOffers)));
    }
};

QTEST_GUILESS_MAIN(OfferMemoryHostsTest)
#include "tst_offer_memory_hosts.moc"
