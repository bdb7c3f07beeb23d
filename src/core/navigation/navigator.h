#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "core/state/notifier.h"

#include <QFuture>
#include <QPromise>
#include <QVariantMap>

#include <map>
#include <memory>

namespace kvr {

// One page or dialog on the navigator's stack. `name` is the QML file name
// (without ".qml") under screens/qml/pages or screens/qml/dialogs.
struct NavigatorEntry {
    int id = 0;
    QString name;
    bool dialog = false;
    bool operator==(const NavigatorEntry &) const = default;
};
KVR_RECORD(NavigatorEntry, (id, name, dialog))

struct NavigatorState {
    QList<NavigatorEntry> entries; // bottom first; the home page is not an entry
    bool operator==(const NavigatorState &) const = default;
};
KVR_RECORD(NavigatorState, (entries))

// The one navigator of the application. Services and screens push pages and
// open dialogs by name; the root view mirrors the stack. Each push answers a
// future that completes with the page's or dialog's result when it leaves
// the stack (an invalid QVariant when it was dismissed without one).
class Navigator : public KVR_TYPED_NOTIFIER(NavigatorState) {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY stateChanged)
    // The id of the topmost page (0: the home page). A dialog below it
    // (opened before that page came) is covered: the root view hides it until
    // the page goes, and it neither answers the back action nor goes with it.
    Q_PROPERTY(int topPageId READ topPageId NOTIFY stateChanged)
public:
    QFuture<QVariant> push(const QString &page, const QVariantMap &args = {});
    // `id`, when given, receives the dialog's entry id (0 when nothing opened).
    QFuture<QVariant> showDialog(const QString &dialog, const QVariantMap &args = {}, int *id = nullptr);

    // A name whose screen does not exist yet (core/navigation/pending_pages.h)
    // opens nothing: the "暂不可用" toast says so, push and showDialog answer
    // an invalid result at once and pushPage and openDialog answer 0.
    Q_INVOKABLE bool isPending(const QString &name) const;

    // For QML; answer the entry id.
    Q_INVOKABLE int pushPage(const QString &page, const QVariantMap &args = {});
    Q_INVOKABLE int openDialog(const QString &dialog, const QVariantMap &args = {});

    // Removes the topmost page (dialogs above it close first, without result).
    Q_INVOKABLE void pop(const QVariant &result = {});
    // Removes every page and dialog; the home page stays.
    Q_INVOKABLE void popToRoot();
    // Removes the entry with this id and what belongs to it: for a page,
    // everything above it; for a dialog, the dialogs opened over it, but no
    // page that came after it (an offer's page, say) nor what lies on that.
    Q_INVOKABLE void remove(int id, const QVariant &result = {});
    // Closes a dialog with its result (an invalid one when it was dismissed).
    Q_INVOKABLE void closeDialog(int id, const QVariant &result = {}) { remove(id, result); }
    // Takes back a dialog that its asker no longer waits for, without a
    // result; whatever opened above it stays.
    void withdrawDialog(int id);
    // The back action: the root view asks the current page, which may veto it.
    Q_INVOKABLE void back() { emit backRequested(); }

    Q_INVOKABLE QVariantMap arguments(int id) const;
    Q_INVOKABLE bool contains(const QString &name) const;
    Q_INVOKABLE QString currentName() const;
    int depth() const { return int(state().entries.size()); }
    int topPageId() const;

signals:
    void pushed(int id, const QString &name, bool dialog, const QVariantMap &args);
    void removed(int id);
    void backRequested();

protected:
    NavigatorState build() override { return {}; }

private:
    bool refusePending(const QString &name);
    int add(const QString &name, bool dialog, const QVariantMap &args);
    // Removes the entries [at, end); the one at `at` answers `result`.
    void removeRange(qsizetype at, qsizetype end, const QVariant &result);
    void finish(int id, const QVariant &result);

    int m_nextId = 1;
    std::map<int, QVariantMap> m_args;
    std::map<int, std::shared_ptr<QPromise<QVariant>>> m_promises;
};

extern NotifierProvider<Navigator> navigatorProvider;

} // namespace kvr
