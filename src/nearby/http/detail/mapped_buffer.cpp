#include "nearby/http/detail/mapped_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kvr::detail {

namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr qsizetype kAlwaysMapped = 33 * 1024 * 1024;

std::size_t pageRounded(std::size_t bytes)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

MappedBuffer::~MappedBuffer() { release(); }

char *MappedBuffer::prepare(std::size_t bytes)
{
    if (m_capacity - m_size >= bytes)
        return m_data + m_size;
    const std::size_t capacity = pageRounded(std::max({m_size + bytes, 2 * m_capacity, kFirstCapacity}));
    void *data = m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char *>(data);
    m_capacity = capacity;
    return m_data + m_size;
}

QByteArray MappedBuffer::take()
{
    QByteArray bytes;
    if (m_size <= kFirstCapacity) {
        bytes = QByteArray(m_data, qsizetype(m_size));
    } else {
        // A larger copy is made as large as the allocator always maps (past
        // the highest its mapping threshold goes: 32 MiB on 64-bit systems,
        // see mallopt(3)), then cut to size, which keeps it mapped: freed, it
        // too goes back to the system at once.
        bytes.reserve(kAlwaysMapped);
        bytes.append(m_data, qsizetype(m_size));
        bytes.squeeze();
    }
    release();
    return bytes;
}

void MappedBuffer::release()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

} // namespace kvr::detail
