#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

namespace kvr {

// A map keyed by text that keeps its keys in the order they were first
// inserted (QMap sorts them, QHash scatters them). Lookups by key are hashed.
// Iteration visits the values in key order; iterators also give key().
//
// In a record it is a JSON object like a QMap. toJsonText writes a record's
// own ordered maps in their order and fromJsonText reads them in the order of
// the text (QJsonObject itself sorts its keys).
template <class T>
class OrderedMap {
    template <bool Const>
    class Iter {
        using Map = std::conditional_t<Const, const OrderedMap, OrderedMap>;
        using Ref = std::conditional_t<Const, const T &, T &>;
        using Ptr = std::conditional_t<Const, const T *, T *>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using reference = Ref;
        using pointer = Ptr;

        Iter() = default;
        Iter(Map *map, qsizetype index) : m_map(map), m_index(index) {}
        const QString &key() const { return m_map->m_keys.at(m_index); }
        Ref value() const { return m_map->m_values[m_index]; }
        Ref operator*() const { return value(); }
        Ptr operator->() const { return &value(); }
        Iter &operator++()
        {
            ++m_index;
            return *this;
        }
        Iter operator++(int)
        {
            Iter old = *this;
            ++m_index;
            return old;
        }
        bool operator==(const Iter &o) const { return m_index == o.m_index; }

    private:
        Map *m_map = nullptr;
        qsizetype m_index = 0;
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using key_type = QString;
    using mapped_type = T;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<QString, T>> entries)
    {
        for (const auto &[key, value] : entries)
            insert(key, value);
    }

    // A new key goes last; an existing one keeps its place and takes the value.
    void insert(const QString &key, const T &value) { (*this)[key] = value; }
    void insert(const QString &key, T &&value) { (*this)[key] = std::move(value); }
    T &operator[](const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend())
            return m_values[*it];
        m_index.insert(key, m_keys.size());
        m_keys.append(key);
        m_values.append(T());
        return m_values.last();
    }
    bool remove(const QString &key)
    {
        const qsizetype at = m_index.value(key, -1);
        if (at < 0)
            return false;
        m_keys.removeAt(at);
        m_values.removeAt(at);
        reindex();
        return true;
    }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
        m_index.clear();
    }
    void reserve(qsizetype size)
    {
        m_keys.reserve(size);
        m_values.reserve(size);
        m_index.reserve(size);
    }

    bool contains(const QString &key) const { return m_index.contains(key); }
    T value(const QString &key, const T &fallback = T()) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? fallback : m_values.at(*it);
    }
    const QStringList &keys() const { return m_keys; }
    const QList<T> &values() const { return m_values; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const T &first() const { return m_values.first(); }

    // Puts the keys in the given order; keys it does not name follow in their
    // present order, and names that are not keys are ignored. In place: the
    // values move, the index only takes the new positions.
    void reorder(const QStringList &order)
    {
        QList<qsizetype> from;
        from.reserve(size());
        QList<bool> placed(size(), false);
        for (const QString &key : order) {
            const auto it = m_index.constFind(key);
            if (it != m_index.cend() && !placed.at(*it)) {
                placed[*it] = true;
                from << *it;
            }
        }
        for (qsizetype i = 0; i < size(); ++i)
            if (!placed.at(i))
                from << i;
        bool same = true;
        for (qsizetype i = 0; i < from.size() && same; ++i)
            same = from.at(i) == i;
        if (same)
            return;
        QStringList keys;
        QList<T> values;
        keys.reserve(size());
        values.reserve(size());
        for (const qsizetype i : std::as_const(from)) {
            keys << std::move(m_keys[i]);
            values << std::move(m_values[i]);
        }
        m_keys = std::move(keys);
        m_values = std::move(values);
        for (qsizetype i = 0; i < m_keys.size(); ++i)
            m_index[m_keys.at(i)] = i;
    }

    // The same keys in the same order with each value turned by `f` (given
    // it as an rvalue): the key index is handed over, not built again.
    template <class F>
    auto mapValues(F f) && -> OrderedMap<std::invoke_result_t<F, T &&>>
    {
        OrderedMap<std::invoke_result_t<F, T &&>> out;
        out.m_values.reserve(m_values.size());
        for (T &value : m_values)
            out.m_values.append(f(std::move(value)));
        out.m_keys = std::move(m_keys);
        out.m_index = std::move(m_index);
        clear();
        return out;
    }
    // Each key's position in the order (shared, not copied, while the keys
    // do not change).
    const QHash<QString, qsizetype> &positions() const { return m_index; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_keys.size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_keys.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    iterator find(const QString &key) { return {this, m_index.value(key, m_keys.size())}; }
    const_iterator constFind(const QString &key) const { return {this, m_index.value(key, m_keys.size())}; }

    // The index follows from the keys.
    bool operator==(const OrderedMap &o) const { return m_keys == o.m_keys && m_values == o.m_values; }

private:
    template <class>
    friend class OrderedMap;

    void reindex()
    {
        m_index.clear();
        for (qsizetype i = 0; i < m_keys.size(); ++i)
            m_index.insert(m_keys.at(i), i);
    }

    QStringList m_keys;
    QList<T> m_values;
    QHash<QString, qsizetype> m_index; // key → position
};

} // namespace kvr
