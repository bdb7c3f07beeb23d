#pragma once

#include "model/record/record.h"

#include <QObject>
#include <QSet>
#include <QVariant>

namespace kvr {

class Container;

// A notifier owns one immutable state value, replaces it as a whole and
// publishes every change through stateChanged(). QML reads the current value
// through the `state` property (records arrive as maps keyed by field name).
class NotifierBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant state READ stateVariant NOTIFY stateChanged)
public:
    ~NotifierBase() override = default;
    virtual QVariant stateVariant() const = 0;

signals:
    void stateChanged();

protected slots:
    // Builds the state again; a derived view runs it when a source publishes.
    virtual void rebuild() = 0;

protected:
    NotifierBase() = default;
    Container &container() const { return *m_container; }
    // A derived view calls this in build() for each notifier it is computed from.
    void rebuildOn(NotifierBase &source)
    {
        // build() names its sources on every run; each is connected once.
        if (m_sources.contains(&source))
            return;
        m_sources.insert(&source);
        QObject::connect(&source, &NotifierBase::stateChanged, this, &NotifierBase::rebuild, Qt::UniqueConnection);
    }

private:
    friend class Container;
    QSet<const NotifierBase *> m_sources;
    // Builds the first state; the container calls it once, right after creation.
    virtual void initialize() = 0;
    Container *m_container = nullptr;
};

template <class T>
QVariant toQmlValue(const T &value)
{
    if constexpr (DescribedRecord<T>) {
        return toJson(value).toVariantMap();
    } else if constexpr (DescribedEnum<T>) {
        return enumName(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? toQmlValue(*value) : QVariant();
    } else if constexpr (IsList<T>::value) {
        QVariantList list;
        for (const auto &item : value)
            list.append(toQmlValue(item));
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        // A map by text key is an object to QML, so `state[key]` reads an entry.
        QVariantMap map;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            map.insert(it.key(), toQmlValue(it.value()));
        return map;
    } else {
        return QVariant::fromValue(value);
    }
}

// Base of every typed notifier. Subclasses implement build(), which makes the
// first state and takes the services the notifier needs from container().
// A derived view calls rebuildOn(source) in build() for every notifier it is
// computed from; its state is then built again whenever one of them publishes.
template <class S>
class Notifier : public NotifierBase {
public:
    using State = S;

    const S &state() const { return m_state; }
    QVariant stateVariant() const override { return toQmlValue(m_state); }

protected:
    virtual S build() = 0;

    // Replaces the state as a whole and publishes it when it differs.
    void setState(S next)
    {
        if (next == m_state)
            return;
        m_state = std::move(next);
        emit stateChanged();
    }

    // Changes the state where it is and publishes it. Unlike setState it
    // copies nothing that no other holder shares, for a large state changed
    // often (one entry of a long list at a time); it always publishes.
    template <class F>
    void mutateState(F &&change)
    {
        change(m_state);
        emit stateChanged();
    }

    void rebuild() override { setState(build()); }

private:
    void initialize() override { m_state = build(); }
    S m_state{};
};

// A notifier of a single value that any holder may set (a "state provider").
template <class S>
class StateNotifier : public Notifier<S> {
public:
    explicit StateNotifier(S initial) : m_initial(std::move(initial)) {}
    void set(S value) { this->setState(std::move(value)); }

protected:
    S build() override { return m_initial; }

private:
    S m_initial;
};

} // namespace kvr
