#include "nearby/http/detail/write_behind.h"

namespace kvr::detail {

namespace {

std::shared_ptr<char[]> makeChunk(std::size_t size) { return std::shared_ptr<char[]>(new char[size]); }

} // namespace

WriteBehind::WriteBehind(boost::asio::any_io_executor executor, std::shared_ptr<BodySink> sink, std::size_t chunkSize)
    : m_sink(std::move(sink)), m_chunkSize(chunkSize), m_job(std::move(executor))
{}

char *WriteBehind::buffer()
{
    if (!m_chunks[m_current])
        m_chunks[m_current] = makeChunk(m_chunkSize);
    return m_chunks[m_current].get();
}

boost::asio::awaitable<void> WriteBehind::submit(std::size_t size)
{
    co_await m_job.wait();
    // The file thread holds the chunk and the sink: they stay alive when the
    // request is dropped while it writes.
    m_job.start([sink = m_sink, chunk = m_chunks[m_current], size] { sink->write(chunk.get(), qsizetype(size)); });
    m_current ^= 1;
}

boost::asio::awaitable<void> WriteBehind::finish()
{
    co_await m_job.wait();
    m_job.start([sink = m_sink] { sink->finish(); });
    co_await m_job.wait();
}

} // namespace kvr::detail
