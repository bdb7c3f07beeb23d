/*
 * Checks how TaskRunner starts queued operations, passes on their results and closes its stream.
 * ManualTasks supplies operations that stay open until the test answers them, which gives it full
 * control over the completion order, and Seen records what the listener receives. A runner begins
 * work when it is constructed, so listening may come later. Most answers are given on the test's
 * own thread and take effect within the call, which is why the counts can be compared right after
 * it.
 */
#include "core/util/task_runner.h"

#include <QPromise>
#include <QSet>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace kvr;

namespace {

using Runner = TaskRunner<int>;

// Tasks whose operations the test answers by hand. Task i answers i unless
// told otherwise; `started` counts the operations begun so far.
struct ManualTasks {
    // In the order the operations were started, so an index is valid only once that operation has
    // begun. QPromise can't be copied, hence the shared pointers.
    QList<std::shared_ptr<QPromise<int>>> promises;
    int started = 0;

    QList<Runner::Task> make(int count)
    {
        QList<Runner::Task> tasks;
        for (int i = 0; i < count; ++i) {
            // The task keeps a pointer to this object, so the tests declare ManualTasks before the
            // runner and it is destroyed after it.
            tasks.append([this] {
                auto promise = std::make_shared<QPromise<int>>();
                promise->start();
                promises.append(promise);
                ++started;
                return promise->future();
            });
        }
        return tasks;
    }

    void answer(int index) { answer(index, index); }
    void answer(int index, int value)
    {
        // The result has to come before finish(); a finished promise takes no more results.
        promises[index]->addResult(value);
        promises[index]->finish();
    }
};

// What the listener has seen.
struct Seen {
    QList<int> results;
    int doneCalls = 0;
    // Set when a result arrives after the done call, an order that must not happen.
    bool resultAfterDone = false;

    void listen(Runner &runner)
    {
        runner.listen(
            [this](const int &r) {
                if (doneCalls)
                    resultAfterDone = true;
                results.append(r);
            },
            [this] { ++doneCalls; });
    }
};

} // namespace

class TestTaskRunner : public QObject {
    Q_OBJECT

private slots:
    void startsAtMostFiftyAndRefillsOnAnswer()
    {
        ManualTasks tasks;
        Runner runner(tasks.make(256));
        Seen seen;
        seen.listen(runner);
        QCOMPARE(tasks.started, 50);

        // Turning the event loop must not start more either: only an answer frees a slot.
        QCoreApplication::processEvents();
        QCOMPARE(tasks.started, 50);

        tasks.answer(17);
        // One answer, one refill: 50 + 1 = 51, without a turn of the event loop.
        QCOMPARE(tasks.started, 51);
        QCOMPARE(seen.results, QList<int>{17});

        // Answer the oldest open operation, one at a time: a slot is refilled
        // on every answer until the queue runs dry.
        QSet<int> answered{17};
        int next = 0;
        while (seen.results.size() < 256) {
            while (answered.contains(next))
                ++next;
            // The lowest unanswered task must already be running, otherwise there is no promise to
            // answer.
            QVERIFY(next < tasks.started);
            tasks.answer(next);
            answered.insert(next);
            const int inFlight = tasks.started - int(seen.results.size());
            // While tasks are queued, 50 stay in flight. After 206 results all 256 have started
            // and 50 are open; after 207 the number falls to 49, and so on down to 0.
            QCOMPARE(inFlight, qMin(50, 256 - int(seen.results.size())));
        }
        QCOMPARE(tasks.started, 256);
        QCOMPARE(seen.results.size(), 256);
        QCOMPARE(seen.doneCalls, 1);
        QVERIFY(runner.isClosed());
        // Results come in completion order, with 17 first; sorted, they show that every task
        // answered exactly once.
        QList<int> sorted = seen.results;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 256; ++i)
            QCOMPARE(sorted[i], i);
    }

    void closesAfterLastResultInCompletionOrder()
    {
        ManualTasks tasks;
        Runner runner(tasks.make(3));
        Seen seen;
        seen.listen(runner);
        QCOMPARE(tasks.started, 3);

        tasks.answer(2);
        tasks.answer(0);
        // Two of three have answered, so the stream must still be open.
        QCOMPARE(seen.doneCalls, 0);
        QVERIFY(!runner.isClosed());

        tasks.answer(1);
        QCOMPARE(seen.results, (QList<int>{2, 0, 1}));
        QCOMPARE(seen.doneCalls, 1);
        QVERIFY(runner.isClosed());
    }

    void emptyListStaysOpen()
    {
        Runner runner({});
        Seen seen;
        seen.listen(runner);
        // Gives a close that was merely delayed time to show itself.
        QTest::qWait(20);
        QVERIFY(!runner.isClosed());
        QCOMPARE(seen.doneCalls, 0);
        QVERIFY(seen.results.isEmpty());
    }

    void buffersUntilSubscribed()
    {
        QList<Runner::Task> ready;
        // More than the 50 slots, so ready answers must also make room for queued tasks.
        for (int i = 0; i < 120; ++i)
            ready.append([i] { return QtFuture::makeReadyFuture(i); });
        ManualTasks late;
        Runner runner(ready);
        // Ready answers are taken in the loop: every task ran and the stream
        // closed before anyone listened.
        QVERIFY(runner.isClosed());

        Seen seen;
        seen.listen(runner);
        QCOMPARE(seen.results.size(), 120);
        QCOMPARE(seen.results.first(), 0);
        QCOMPARE(seen.results.last(), 119);
        QCOMPARE(seen.doneCalls, 1);

        // Results of pending operations are buffered too.
        Runner pending(late.make(2));
        // Answered before anyone listens, so 1 is buffered and delivered on subscribing, while 0
        // arrives live afterwards.
        late.answer(1);
        Seen seenLate;
        seenLate.listen(pending);
        QCOMPARE(seenLate.results, QList<int>{1});
        QCOMPARE(seenLate.doneCalls, 0);
        late.answer(0);
        QCOMPARE(seenLate.results, (QList<int>{1, 0}));
        QCOMPARE(seenLate.doneCalls, 1);
    }

    void stopClosesWhenASlotFindsTheQueueEmpty()
    {
        ManualTasks tasks;
        // 50 slots plus 3 tasks left in the queue.
        Runner runner(tasks.make(53));
        Seen seen;
        seen.listen(runner);
        QCOMPARE(tasks.started, 50);

        runner.stop();
        // Queued tasks still run: each answer hands the slot the next task.
        tasks.answer(0);
        tasks.answer(1);
        tasks.answer(2);
        QCOMPARE(tasks.started, 53);
        QCOMPARE(seen.doneCalls, 0);

        // The next slot to finish finds the queue empty and closes the stream.
        tasks.answer(40);
        // 53 started and 4 answered leaves 49 operations open, yet after stop() the stream closes
        // without waiting for them.
        QCOMPARE(seen.doneCalls, 1);
        QCOMPARE(seen.results, (QList<int>{0, 1, 2, 40}));
        QVERIFY(runner.isClosed());

        // Later answers are dropped.
        tasks.answer(41);
        tasks.answer(52);
        QCOMPARE(seen.results.size(), 4);
        QVERIFY(!seen.resultAfterDone);
        QCOMPARE(seen.doneCalls, 1);
    }

    void failingTaskLosesOnlyItsResult()
    {
        ManualTasks tasks;
        QList<Runner::Task> list = tasks.make(2);
        // The final order is manual 0, a future holding an exception, a task that throws when
        // called, manual 1. Only manual tasks add a promise, so answer(1) reaches the fourth
        // entry.
        list.insert(1, Runner::Task([] {
                        return QtFuture::makeExceptionalFuture<int>(
                            std::make_exception_ptr(std::runtime_error("probe broke")));
                    }));
        list.insert(2, Runner::Task([]() -> QFuture<int> { throw std::runtime_error("could not start"); }));
        Runner runner(list);
        Seen seen;
        seen.listen(runner);
        tasks.answer(1);
        tasks.answer(0);
        QCOMPARE(seen.results, (QList<int>{1, 0}));
        // Both failures count as finished; otherwise the stream would never close.
        QCOMPARE(seen.doneCalls, 1);
    }

    void resultsArriveOnTheCreatingThread()
    {
        ManualTasks tasks;
        Runner runner(tasks.make(2));
        QList<QThread *> threads;
        int done = 0;
        runner.listen([&](const int &) { threads.append(QThread::currentThread()); }, [&] { ++done; });
        // Both operations started in the constructor and nothing is queued, so the worker doesn't
        // add to the promise list.
        std::thread worker([&] {
            tasks.answer(0);
            tasks.answer(1);
        });
        worker.join();
        // The results are handed over to this thread, so its event loop has to run before they
        // arrive.
        QTRY_COMPARE(done, 1);
        QCOMPARE(threads.size(), 2);
        QCOMPARE(threads[0], QThread::currentThread());
        QCOMPARE(threads[1], QThread::currentThread());
    }

    void destroyedRunnerIgnoresLateAnswers()
    {
        ManualTasks tasks;
        Seen seen;
        {
            // 50 tasks start at once and the answer to task 0 starts one more, so 51 have begun
            // and 9 are still queued when the runner goes.
            Runner runner(tasks.make(60));
            seen.listen(runner);
            tasks.answer(0);
        }
        const int started = tasks.started;
        for (int i = 1; i < started; ++i)
            tasks.answer(i);
        // The late answers must not start any of the queued tasks.
        QCOMPARE(tasks.started, started);
        QCOMPARE(seen.results, QList<int>{0});
        QCOMPARE(seen.doneCalls, 0);
    }

    void secondListenerIsRefused()
    {
        Runner runner({});
        runner.listen([](const int &) {});
        // The first listener keeps the stream for itself, even though nothing has been delivered
        // yet.
        QVERIFY_THROWS_EXCEPTION(StateError, runner.listen([](const int &) {}));
    }
};

QTEST_GUILESS_MAIN(TestTaskRunner)
#include "test_task_runner.moc"
