/*
 * Checks the state container with small providers of its own: a counter notifier, a view derived
 * from it, a value that must be overridden, one with a default and a plain flag. Reading a
 * provider through a container yields its value or its notifier, and the tests change the counter
 * and watch what reaches listeners and the derived view. Each test makes its own containers, so
 * the constant providers carry no state between them.
 */
#include "core/state/container.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kvr;

namespace {

struct Counter {
    int value = 0;
    QList<QString> tags;
    bool operator==(const Counter &) const = default;
};
// The same two names come back as map keys in globalReferenceAndQmlAccess.
KVR_RECORD(Counter, (value, tags))

class CounterNotifier : public Notifier<Counter> {
public:
    void increment()
    {
        // Works on a copy and hands it over whole, so a snapshot taken earlier keeps its old
        // values.
        Counter next = state();
        next.value += 1;
        next.tags.append(QStringLiteral("+1"));
        setState(next);
    }
    void setSame() { setState(state()); }

protected:
    Counter build() override { return {}; }
};

// A derived view: twice the counter.
class DoubleNotifier : public Notifier<int> {
protected:
    // Defined further down because it needs counterProvider, which is declared in between.
    int build() override;
};

const NotifierProvider<CounterNotifier> counterProvider{"testCounterProvider"};
const NotifierProvider<DoubleNotifier> doubleProvider{"testDoubleProvider"};
// Has no value of its own: reading it without an override throws StateError with this name in the
// message.
const auto needsOverride = requiredOverride<int>("needsOverride");
const ValueProvider<QString> withDefault{"withDefault", [](Container &) { return QStringLiteral("default"); }};
const StateProvider<bool> flagProvider{"testFlagProvider", false};

int DoubleNotifier::build()
{
    auto &counter = container().read(counterProvider);
    // Ties this view to the counter, so that a change there runs build() again; two increments
    // give 2 * 2 = 4.
    rebuildOn(counter);
    return counter.state().value * 2;
}

} // namespace

class TestStateContainer : public QObject {
    Q_OBJECT
private slots:
    void notifierPublishesWholeStateOnlyWhenChanged()
    {
        Container c;
        auto &counter = c.read(counterProvider);
        QCOMPARE(&counter, &c.read(counterProvider));
        QSignalSpy spy(&counter, &NotifierBase::stateChanged);
        const Counter before = counter.state();
        counter.increment();
        // Two fields changed, but the state is published once as a whole.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(counter.state().value, 1);
        QVERIFY(before.tags.isEmpty()); // the old snapshot is untouched
        counter.setSame();
        QCOMPARE(spy.count(), 1);
    }

    void derivedViewFollowsItsSource()
    {
        Container c;
        auto &twice = c.read(doubleProvider);
        // Reading the view first means it was built as 0, so the 4 below can't come from a first
        // build after the increments.
        QCOMPARE(twice.state(), 0);
        c.read(counterProvider).increment();
        c.read(counterProvider).increment();
        QCOMPARE(twice.state(), 4);
    }

    void overridesAndDefaults()
    {
        {
            Container c;
            QVERIFY_THROWS_EXCEPTION(StateError, c.read(needsOverride));
            try {
                c.read(needsOverride);
            } catch (const StateError &e) {
                QCOMPARE(e.message(), QStringLiteral("needsOverride not initialized"));
            }
            QCOMPARE(c.read(withDefault), QStringLiteral("default"));
            QCOMPARE(c.read(flagProvider).state(), false);
        }
        // The flag's override replaces only the initial state; reading it still gives a notifier.
        Container c({overrideWith(needsOverride, 7), overrideWith(withDefault, QStringLiteral("given")),
                     overrideWithInitial(flagProvider, true)});
        QCOMPARE(c.read(needsOverride), 7);
        QCOMPARE(c.read(withDefault), QStringLiteral("given"));
        QCOMPARE(c.read(flagProvider).state(), true);
    }

    void globalReferenceAndQmlAccess()
    {
        QVERIFY(!Container::hasGlobal());
        {
            Container c;
            QCOMPARE(&Container::global(), &c);
            NotifierBase *byName = c.watch(QStringLiteral("testCounterProvider"));
            QCOMPARE(byName, &c.read(counterProvider));
            c.read(counterProvider).increment();
            const QVariantMap state = byName->property("state").toMap();
            QCOMPARE(state.value(QStringLiteral("value")).toInt(), 1);
            QCOMPARE(state.value(QStringLiteral("tags")).toStringList(), QStringList{QStringLiteral("+1")});
            // Must be set before the call that warns; the test also fails if the message never
            // comes.
            QTest::ignoreMessage(QtWarningMsg, "Providers.watch: unknown provider noSuchProvider");
            QVERIFY(!c.watch(QStringLiteral("noSuchProvider")));
        }
        // The global reference ends with the container's scope.
        QVERIFY(!Container::hasGlobal());
    }
};

QTEST_GUILESS_MAIN(TestStateContainer)
#include "test_state_container.moc"
