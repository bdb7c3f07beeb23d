/*
 * Keeps the stack of open pages and dialogs as a list of entries in the notifier's state, bottom
 * first, and answers whoever opened one when it closes. Arguments and promises sit beside it in
 * maps keyed by entry id. Opening goes through add(); closing goes through removeRange() or
 * withdrawDialog(), which update the state, emit removed() and then let finish() drop the
 * arguments and resolve the promise. Names listed as pending are refused before anything is added.
 */
#include "core/navigation/navigator.h"

#include <QJSValue>

#include <algorithm>

#include "core/logging/logger.h"
#include "core/navigation/overlay_notifier.h"
#include "core/navigation/pending_pages.h"

namespace kvr {

namespace {
const Logger log("Navigator");
}

NotifierProvider<Navigator> navigatorProvider("navigatorProvider");

namespace {

// Values from QML may hold script objects (a map passed inside a map):
// they become plain maps and lists, so C++ can read them as QML passed them.
QVariant plainValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        // A function (a page's callback) has no plainer form: it stays a
        // script value.
        const QVariant converted = value.value<QJSValue>().toVariant();
        // The converted map or list may hold further script values, so it goes through again;
        // stopping on an unchanged type prevents endless recursion.
        return converted.metaType() == QMetaType::fromType<QJSValue>() ? converted : plainValue(converted);
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = plainValue(*it);
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = plainValue(item);
        return list;
    }
    return value;
}

} // namespace

bool Navigator::isPending(const QString &name) const { return pendingPages.contains(name); }

bool Navigator::refusePending(const QString &name)
{
    if (!isPending(name))
        return false;
    log.info(QStringLiteral("not available yet: %1").arg(name));
    container().read(overlayProvider).showToast(QStringLiteral("暂不可用"));
    return true;
}

int Navigator::add(const QString &name, bool dialog, const QVariantMap &args)
{
    const int id = m_nextId++;
    // Stored before the state changes, so that code reacting to the new entry can already read its
    // arguments.
    m_args[id] = plainValue(args).toMap();
    auto next = state();
    next.entries.append({id, name, dialog});
    setState(std::move(next));
    log.fine(QStringLiteral("push %1").arg(name));
    emit pushed(id, name, dialog, args);
    return id;
}

QFuture<QVariant> Navigator::push(const QString &page, const QVariantMap &args)
{
    if (refusePending(page))
        return QtFuture::makeReadyFuture(QVariant());
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    auto future = promise->future();
    // add() will use this same id. The promise is registered first because a reaction to the push
    // may already close the page.
    const int id = m_nextId;
    m_promises[id] = promise;
    add(page, false, args);
    return future;
}

QFuture<QVariant> Navigator::showDialog(const QString &dialog, const QVariantMap &args, int *id)
{
    // Zero tells the caller that nothing was opened.
    if (id)
        *id = 0;
    if (refusePending(dialog))
        return QtFuture::makeReadyFuture(QVariant());
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    auto future = promise->future();
    m_promises[m_nextId] = promise;
    const int added = add(dialog, true, args);
    if (id)
        *id = added;
    return future;
}

int Navigator::pushPage(const QString &page, const QVariantMap &args)
{
    return refusePending(page) ? 0 : add(page, false, args);
}

int Navigator::openDialog(const QString &dialog, const QVariantMap &args)
{
    return refusePending(dialog) ? 0 : add(dialog, true, args);
}

void Navigator::pop(const QVariant &result)
{
    const auto &entries = state().entries;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        // Only dialogs can lie above the topmost page, and remove() takes them along with it.
        if (!it->dialog) {
            remove(it->id, result);
            return;
        }
    }
}

void Navigator::popToRoot()
{
    if (!state().entries.isEmpty())
        removeRange(0, state().entries.size(), QVariant());
}

void Navigator::remove(int id, const QVariant &result)
{
    const auto &entries = state().entries;
    qsizetype at = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == id) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // A dialog takes the dialogs over it along, up to the next page.
    qsizetype end = entries.size();
    // With page 1, dialog 2, dialog 3, page 4, remove(2) takes 2 and 3 but leaves 4. Removing a
    // page takes everything above it, so remove(1) empties the stack.
    if (entries.at(at).dialog) {
        for (qsizetype i = at + 1; i < entries.size(); ++i) {
            if (!entries.at(i).dialog) {
                end = i;
                break;
            }
        }
    }
    removeRange(at, end, result);
}

void Navigator::removeRange(qsizetype at, qsizetype end, const QVariant &result)
{
    auto next = state();
    const int id = next.entries.at(at).id;
    QList<int> gone;
    for (qsizetype i = end - 1; i >= at; --i)
        gone.append(next.entries.at(i).id);
    next.entries.remove(at, end - at);
    // Set before the signals, so their handlers see the stack without the closed entries.
    setState(std::move(next));
    // Topmost first, so a page learns of its dialogs' end before its own.
    for (int goneId : gone) {
        emit removed(goneId);
        // The result goes to the lowest entry of the range; the ones above it end with an empty
        // value.
        finish(goneId, goneId == id ? result : QVariant());
    }
}

void Navigator::withdrawDialog(int id)
{
    auto next = state();
    // Matches dialogs only, and unlike remove() leaves the dialogs above in place.
    const auto at = std::find_if(next.entries.begin(), next.entries.end(),
                                 [id](const NavigatorEntry &e) { return e.id == id && e.dialog; });
    if (at == next.entries.end())
        return;
    next.entries.erase(at);
    setState(std::move(next));
    emit removed(id);
    finish(id, QVariant());
}

void Navigator::finish(int id, const QVariant &result)
{
    m_args.erase(id);
    auto it = m_promises.find(id);
    // Entries from pushPage() and openDialog() have no promise.
    if (it == m_promises.end())
        return;
    auto promise = it->second;
    // Forgotten before it resolves, so a continuation that navigates again finds the maps settled;
    // the local pointer keeps the promise alive.
    m_promises.erase(it);
    promise->addResult(result);
    promise->finish();
}

int Navigator::topPageId() const
{
    const auto &entries = state().entries;
    // Skips dialogs; 0 means no page is open.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!it->dialog)
            return it->id;
    }
    return 0;
}

QVariantMap Navigator::arguments(int id) const
{
    auto it = m_args.find(id);
    return it == m_args.end() ? QVariantMap() : it->second;
}

bool Navigator::contains(const QString &name) const
{
    for (const auto &entry : state().entries) {
        if (entry.name == name)
            return true;
    }
    return false;
}

QString Navigator::currentName() const
{
    // The top entry may be a dialog, unlike in topPageId().
    return state().entries.isEmpty() ? QString() : state().entries.constLast().name;
}

} // namespace kvr
