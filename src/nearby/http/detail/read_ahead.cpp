/*
 * Streams an open file through two chunks that swap roles: the caller sends one while a file
 * thread fills the other. The constructor starts the first read; each next() waits for the running
 * read, hands out its chunk and starts the following one. With 250 bytes and chunks of 100, the
 * reads are 100, 100 and 50 bytes.
 */
#include "nearby/http/detail/read_ahead.h"

#include <algorithm>

namespace kvr::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

HttpError cannotReadFile(const QString &path, const QString &why)
{
    return HttpError(HttpError::Kind::connection, ErrorKind::fileUnreadable,
                     QStringLiteral("Cannot read %1: %2").arg(path, why), 0, {}, path);
}

OpenFile openForStreaming(const QString &path)
{
    auto file = std::make_shared<beast::file>();
    beast::error_code ec;
    file->open(path.toLocal8Bit().constData(), beast::file_mode::scan, ec);
    // Asked only after a successful open, so that the reason for a failed open stays in ec.
    const std::uint64_t size = ec ? 0 : file->size(ec);
    if (ec)
        throw cannotReadFile(path, QString::fromStdString(ec.message()));
    return {std::move(file), size};
}

ReadAhead::ReadAhead(asio::any_io_executor executor, OpenFile file, QString path, std::size_t chunkSize)
    : m_file(std::move(file.file)), m_path(std::move(path)), m_size(file.size),
      m_chunkSize(std::size_t(std::clamp<std::uint64_t>(file.size, 1, chunkSize))), m_job(std::move(executor))
{
    // Runs for an empty file too: the first next() then yields 0 bytes.
    start();
}

asio::awaitable<std::pair<char *, std::size_t>> ReadAhead::next()
{
    co_await m_job.wait();
    char *data = m_chunks[m_current].get();
    // Copied before start(), because the next job writes its own count to the same place.
    const std::size_t n = *m_got;
    // Swapped before start(), so the new read fills the other chunk and leaves the returned one
    // alone.
    m_current ^= 1;
    if (m_requested < m_size)
        start();
    co_return std::pair{data, n};
}

void ReadAhead::start()
{
    if (!m_chunks[m_current])
        m_chunks[m_current] = std::shared_ptr<char[]>(new char[m_chunkSize]);
    const std::uint64_t offset = m_requested;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(m_chunkSize, m_size - offset));
    m_requested += want;
    // The job owns what it touches: it may outlive the request.
    m_job.start([file = m_file, chunk = m_chunks[m_current], got = m_got, offset, want, path = m_path] {
        std::size_t n = 0;
        while (n < want) {
            beast::error_code ec;
            const std::size_t read = file->read(chunk.get() + n, want - n, ec);
            if (ec || read == 0)
                throw cannotReadFile(path,
                                     ec ? QString::fromStdString(ec.message()) : QStringLiteral("unexpected end"));
            n += read;
        }
        // A read that raced a truncation may hand back zeros for what was
        // cut off; the length once the read is done tells.
        beast::error_code ec;
        // A chunk of 50 bytes at offset 100 needs a length of at least 150 here.
        const std::uint64_t size = file->size(ec);
        if (ec || size < offset + n)
            throw cannotReadFile(
                path, ec ? QString::fromStdString(ec.message()) : QStringLiteral("the file shrank while it was read"));
        *got = n;
    });
}

} // namespace kvr::detail
