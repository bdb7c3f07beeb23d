#pragma once

// Internal to the network layer: a file sent as a body (an upload of the
// client, a download of the server) is read on a file thread one chunk ahead
// of the network thread, so that reading the next chunk and sending this one
// run side by side and a slow disk never holds the network thread.

#include "nearby/http/detail/file_thread.h"
#include "nearby/http/http_error.h"

#include <boost/beast/core/file.hpp>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace kvr::detail {

HttpError cannotReadFile(const QString &path, const QString &why);

// A file open for streaming, with its length when it was opened.
struct OpenFile {
    std::shared_ptr<boost::beast::file> file;
    std::uint64_t size = 0;
};

// File thread: opens the file and takes its length; throws cannotReadFile.
OpenFile openForStreaming(const QString &path);

// Reads `size` bytes of an open file chunk by chunk, two chunks of at most
// `chunkSize` bytes taking turns; a file shorter than a chunk gets a buffer
// of its own length. A file that ends early or shrinks while a chunk is read
// fails that chunk with cannotReadFile.
class ReadAhead {
public:
    ReadAhead(boost::asio::any_io_executor executor, OpenFile file, QString path, std::size_t chunkSize);

    // The next chunk, valid until the call after next.
    boost::asio::awaitable<std::pair<char *, std::size_t>> next();

private:
    void start();

    std::shared_ptr<boost::beast::file> m_file;
    QString m_path;
    std::uint64_t m_size;
    std::size_t m_chunkSize;
    std::uint64_t m_requested = 0;
    std::array<std::shared_ptr<char[]>, 2> m_chunks;
    std::size_t m_current = 0;
    std::shared_ptr<std::size_t> m_got = std::make_shared<std::size_t>(0);
    FileJob m_job;
};

} // namespace kvr::detail
