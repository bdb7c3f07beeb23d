#pragma once

// Internal to the network layer: writes a request body into its sink on a
// file thread, one chunk behind the network thread, so that reading (and
// decrypting) the next chunk and writing this one run side by side and a slow
// disk never holds the network thread.

#include "nearby/http/detail/file_thread.h"
#include "nearby/http/http_server_types.h"

#include <array>
#include <memory>

namespace kvr::detail {

class WriteBehind {
public:
    // Chunks of chunkSize bytes; the second is made when a second chunk comes.
    WriteBehind(boost::asio::any_io_executor executor, std::shared_ptr<BodySink> sink, std::size_t chunkSize);

    // The chunk to fill next; untouched by the writer until submitted.
    char *buffer();
    std::size_t chunkSize() const { return m_chunkSize; }

    // Waits until the previous chunk is written (rethrowing what the sink
    // threw for it), then starts writing the first `size` bytes of buffer();
    // buffer() is then the other chunk.
    boost::asio::awaitable<void> submit(std::size_t size);
    // Waits for the last chunk, then finishes the sink; rethrows what the
    // sink threw.
    boost::asio::awaitable<void> finish();
    // Waits for a chunk still being written, ignoring its outcome: once this
    // returns the sink is no longer in use.
    boost::asio::awaitable<void> settle() { return m_job.settle(); }

private:
    std::shared_ptr<BodySink> m_sink;
    std::size_t m_chunkSize;
    std::array<std::shared_ptr<char[]>, 2> m_chunks;
    std::size_t m_current = 0;
    FileJob m_job;
};

} // namespace kvr::detail
