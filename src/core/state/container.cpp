#include "core/state/container.h"

#include <QMutex>

namespace kvr {

namespace {
struct Registration {
    const void *key;
    detail::NotifierFactory factory;
};
QHash<QString, Registration> &registry()
{
    static QHash<QString, Registration> map;
    return map;
}
Container *g_global = nullptr;
} // namespace

void detail::registerNotifierProvider(const char *name, const void *key, NotifierFactory factory)
{
    registry().insert(QString::fromLatin1(name), {key, std::move(factory)});
}

Container::Container(std::vector<Override> overrides, QObject *parent) : QObject(parent)
{
    for (auto &o : overrides)
        m_overrides[o.key] = std::move(o.value);
    g_global = this;
}

Container::~Container()
{
    // Notifiers may watch each other; delete them before the maps go away.
    for (auto &[key, notifier] : m_notifiers)
        notifier->disconnect();
    for (auto &[key, notifier] : m_notifiers)
        delete notifier;
    m_notifiers.clear();
    if (g_global == this)
        g_global = nullptr;
}

NotifierBase *Container::watch(const QString &providerName)
{
    // Called from QML: an exception must not cross into the engine.
    auto it = registry().constFind(providerName);
    if (it == registry().constEnd()) {
        qWarning("Providers.watch: unknown provider %s", qPrintable(providerName));
        return nullptr;
    }
    try {
        return it->factory(*this);
    } catch (const std::exception &e) {
        qWarning("Providers.watch(%s) failed: %s", qPrintable(providerName), e.what());
        return nullptr;
    }
}

Container &Container::global()
{
    if (!g_global)
        throw StateError(QStringLiteral("state container not initialized"));
    return *g_global;
}

bool Container::hasGlobal() { return g_global != nullptr; }

NotifierBase *Container::findNotifier(const void *key) const
{
    auto it = m_notifiers.find(key);
    return it == m_notifiers.end() ? nullptr : it->second;
}

void Container::adoptNotifier(const void *key, NotifierBase *notifier)
{
    notifier->m_container = this;
    // Owned by the container (also towards QML, which would otherwise take
    // ownership of a parentless object handed to it).
    notifier->setParent(this);
    m_notifiers.emplace(key, notifier);
    try {
        notifier->initialize();
    } catch (...) {
        m_notifiers.erase(key);
        delete notifier;
        throw;
    }
}

} // namespace kvr
