#pragma once

#include "model/error.h"
#include "core/state/notifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kvr {

class Container;

// Reading a provider that needs a start-up override without one.
class StateError : public Error {
public:
    using Error::Error;
};

// A plain value, created on first read by its factory or given as an override.
template <class T>
class ValueProvider {
public:
    using Factory = std::function<T(Container &)>;
    ValueProvider(const char *name, Factory factory) : m_name(name), m_factory(std::move(factory)) {}
    const char *name() const { return m_name; }
    T create(Container &c) const { return m_factory(c); }

private:
    const char *m_name;
    Factory m_factory;
};

// A value provider whose value only exists once start-up has produced it.
template <class T>
ValueProvider<T> requiredOverride(const char *name)
{
    return ValueProvider<T>(name, [name](Container &) -> T {
        throw StateError(QStringLiteral("%1 not initialized").arg(QLatin1String(name)));
    });
}

namespace detail {
using NotifierFactory = std::function<NotifierBase *(Container &)>;
void registerNotifierProvider(const char *name, const void *key, NotifierFactory factory);
} // namespace detail

// A notifier, created and initialised on first use. Its name makes it
// reachable from QML: Providers.watch("settingsProvider").
template <class N>
class NotifierProvider {
public:
    using Factory = std::function<N *(Container &)>;
    explicit NotifierProvider(
        const char *name, Factory factory = [](Container &) { return new N(); })
        : m_name(name), m_factory(std::move(factory))
    {
        detail::registerNotifierProvider(name, this, [this](Container &c) -> NotifierBase * { return &read(c); });
    }
    const char *name() const { return m_name; }
    N *create(Container &c) const { return m_factory(c); }
    N &read(Container &c) const;

private:
    const char *m_name;
    Factory m_factory;
};

// A settable state, optionally given its initial value as an override.
template <class S>
class StateProvider : public NotifierProvider<StateNotifier<S>> {
public:
    StateProvider(const char *name, S initial)
        : NotifierProvider<StateNotifier<S>>(name, [this](Container &) { return new StateNotifier<S>(m_initial); }),
          m_initial(std::move(initial))
    {}

private:
    S m_initial;
};

// The one state container of the process. Owned by the application root and
// used only on the main thread. Code outside the screens reaches it through
// Container::global().
class Container : public QObject {
    Q_OBJECT
public:
    struct Override {
        const void *key;
        std::any value;
    };

    explicit Container(std::vector<Override> overrides = {}, QObject *parent = nullptr);
    ~Container() override;

    template <class T>
    T read(const ValueProvider<T> &provider)
    {
        auto it = m_values.find(&provider);
        if (it == m_values.end()) {
            auto ov = m_overrides.find(&provider);
            std::any value = ov != m_overrides.end() ? ov->second : std::any(provider.create(*this));
            it = m_values.emplace(&provider, std::move(value)).first;
        }
        return std::any_cast<T>(it->second);
    }

    template <class N>
    N &read(const NotifierProvider<N> &provider)
    {
        return provider.read(*this);
    }

    // For QML: the notifier registered under `providerName`, created on first
    // use; null (with a warning) for an unknown name or a failed creation.
    Q_INVOKABLE kvr::NotifierBase *watch(const QString &providerName);

    // The overridden initial value of a state provider, if any.
    template <class S>
    std::optional<S> initialOverride(const void *key) const
    {
        auto it = m_overrides.find(key);
        if (it == m_overrides.end())
            return std::nullopt;
        return std::any_cast<S>(it->second);
    }

    // The global default reference; set when a container is created, cleared
    // when it is destroyed. Fails while there is none.
    static Container &global();
    static bool hasGlobal();

    // Internal: creation of notifiers.
    NotifierBase *findNotifier(const void *key) const;
    void adoptNotifier(const void *key, NotifierBase *notifier);

private:
    std::unordered_map<const void *, std::any> m_overrides;
    std::unordered_map<const void *, std::any> m_values;
    std::unordered_map<const void *, NotifierBase *> m_notifiers;
};

template <class T>
Container::Override overrideWith(const ValueProvider<T> &provider, T value)
{
    return {&provider, std::any(std::move(value))};
}

template <class S>
Container::Override overrideWithInitial(const StateProvider<S> &provider, S value)
{
    return {&provider, std::any(std::move(value))};
}

template <class N>
N &NotifierProvider<N>::read(Container &c) const
{
    if (auto *existing = c.findNotifier(this))
        return *static_cast<N *>(existing);
    N *notifier = nullptr;
    if constexpr (std::is_base_of_v<StateNotifier<typename N::State>, N>) {
        if (auto initial = c.initialOverride<typename N::State>(this))
            notifier = new N(*initial);
    }
    if (!notifier)
        notifier = create(c);
    c.adoptNotifier(this, notifier);
    return *notifier;
}

} // namespace kvr
