#ifndef TRENDRING_H
#define TRENDRING_H

#include <QtGlobal>

#include <vector>

// A ring of time-stamped entries, oldest first: it grows to its capacity and then overwrites its
// oldest entry, so what it holds never grows past the capacity. Entries are added in time order (the
// owner sees to that), which keeps the search by time a binary one.
template <typename Entry>
class TrendRing
{
public:
    explicit TrendRing(int capacity)
        : m_capacity(qMax(1, capacity))
    {
    }

    int capacity() const { return m_capacity; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool isFull() const { return size() == m_capacity; }

    // 0 is the oldest entry still held.
    const Entry &at(int index) const
    {
        Q_ASSERT(index >= 0 && index < size());
        const int p = m_head + index;
        return m_entries[std::size_t(p < size() ? p : p - size())];
    }
    const Entry &newest() const { return at(size() - 1); }

    void push(const Entry &entry)
    {
        if (size() < m_capacity) {
            // Grown by doubling, as a vector does, but never past the capacity.
            if (m_entries.size() == m_entries.capacity())
                m_entries.reserve(std::size_t(qMin(m_capacity, qMax(16, 2 * size()))));
            m_entries.push_back(entry);
        } else {
            m_entries[std::size_t(m_head)] = entry;
            m_head = (m_head + 1) % m_capacity;
        }
    }

    // Index of the first entry at or after `time`; size() if there is none.
    int indexAtOrAfter(qint64 time) const
    {
        int low = 0;
        int high = size();
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (at(mid).time < time)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    // Bytes held; stops growing once the ring is full.
    std::size_t storageBytes() const { return m_entries.capacity() * sizeof(Entry); }

private:
    int m_capacity;
    int m_head = 0; // index in m_entries of the oldest entry once the ring is full
    std::vector<Entry> m_entries;
};

#endif // TRENDRING_H
