#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>

namespace kvr {

// A list model over a list of rows that a view shows. syncRows() brings the
// rows to a new list with per-row changes (rows removed, inserted and
// changed), never a reset unless most rows are new, so views keep their
// delegates, scroll position and animations.
template <class T>
class RowListModel : public QAbstractListModel {
public:
    using Key = std::function<QString(const T &)>;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

protected:
    explicit RowListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // Rows are matched by key; a key that occurs more than once is matched by
    // its occurrence.
    void syncRows(const QList<T> &next, const Key &key)
    {
        const QStringList nextKeys = uniqueKeys(next, key);
        const QStringList oldKeys = uniqueKeys(m_rows, key);
        QHash<QString, int> nextIndex;
        nextIndex.reserve(nextKeys.size());
        for (int i = 0; i < nextKeys.size(); ++i)
            nextIndex.insert(nextKeys[i], i);
        QList<int> pos(oldKeys.size());
        for (int j = 0; j < oldKeys.size(); ++j)
            pos[j] = nextIndex.value(oldKeys[j], -1);
        const QList<int> kept = longestIncreasing(pos);

        if (kept.size() * 2 < m_rows.size() && m_rows.size() > 50) {
            beginResetModel();
            m_rows = next;
            endResetModel();
            return;
        }
        // Rows that are gone or moved go first, from the bottom up in runs.
        QList<bool> keep(m_rows.size(), false);
        for (int j : kept)
            keep[j] = true;
        QStringList keys = oldKeys;
        for (int j = int(m_rows.size()) - 1; j >= 0;) {
            if (keep[j]) {
                --j;
                continue;
            }
            int first = j;
            while (first > 0 && !keep[first - 1])
                --first;
            this->beginRemoveRows({}, first, j);
            m_rows.remove(first, j - first + 1);
            keys.remove(first, j - first + 1);
            this->endRemoveRows();
            j = first - 1;
        }
        // The rows left are kept ones in the new order: everything before the
        // next of them is new. Kept rows whose value changed are updated.
        for (int t = 0; t < next.size();) {
            if (t < m_rows.size() && keys[t] == nextKeys[t]) {
                if (!(m_rows[t] == next[t])) {
                    m_rows[t] = next[t];
                    emit this->dataChanged(this->index(t), this->index(t));
                }
                ++t;
                continue;
            }
            const int last = t < m_rows.size() ? nextIndex.value(keys[t]) - 1 : int(next.size()) - 1;
            this->beginInsertRows({}, t, last);
            for (int k = t; k <= last; ++k) {
                m_rows.insert(k, next[k]);
                keys.insert(k, nextKeys[k]);
            }
            this->endInsertRows();
            t = last + 1;
        }
    }

    QList<T> m_rows;

private:
    static QStringList uniqueKeys(const QList<T> &rows, const Key &key)
    {
        QStringList keys;
        keys.reserve(rows.size());
        QHash<QString, int> seen;
        for (const T &row : rows) {
            const QString k = key(row);
            const int n = seen.value(k, 0);
            seen.insert(k, n + 1);
            keys << (n == 0 ? k : k + QLatin1Char('\x1f') + QString::number(n));
        }
        return keys;
    }

    // The indices (into `pos`) of a longest strictly increasing run of the
    // non-negative values, in order.
    static QList<int> longestIncreasing(const QList<int> &pos)
    {
        QList<int> tailIndex;
        QList<int> previous(pos.size(), -1);
        for (int i = 0; i < pos.size(); ++i) {
            if (pos[i] < 0)
                continue;
            const auto it = std::lower_bound(tailIndex.begin(), tailIndex.end(), pos[i],
                                             [&](int index, int value) { return pos[index] < value; });
            const int k = int(it - tailIndex.begin());
            previous[i] = k > 0 ? tailIndex[k - 1] : -1;
            if (it == tailIndex.end())
                tailIndex.append(i);
            else
                *it = i;
        }
        QList<int> run;
        for (int i = tailIndex.isEmpty() ? -1 : tailIndex.last(); i >= 0; i = previous[i])
            run.prepend(i);
        return run;
    }
};

} // namespace kvr
