#pragma once

// Internal to the network layer: memory for a body read on the network
// thread, taken straight from the system rather than from the allocator.
//
// The allocator serves a large block from its arenas once a block of that
// size was freed (its threshold for mapping moves up), and an arena's pages
// stay resident after a free: bodies read side by side then cost the pages
// of every body read before them. Here the pages are only those written, a
// grown buffer moves its pages instead of copying them, and a freed buffer
// returns its pages at once.

#include <QByteArray>

#include <cstddef>

namespace kvr::detail {

class MappedBuffer {
public:
    MappedBuffer() = default;
    ~MappedBuffer();
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    // Room for `bytes` more after what was written; throws std::bad_alloc
    // when the system has no memory to give.
    char *prepare(std::size_t bytes);
    void commit(std::size_t bytes) { m_size += bytes; }
    std::size_t size() const { return m_size; }
    // A copy of what was written; the buffer is empty and gives back its
    // memory.
    QByteArray take();

private:
    void release();

    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace kvr::detail
