#pragma once

// Internal to the network layer: writes a large request body into its sink on
// a thread of its own, one chunk behind the network thread, so that reading
// (and decrypting) the next chunk and writing this one run side by side.

#include "nearby/http/http_server_types.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kvr::detail {

class WriteBehind {
public:
    explicit WriteBehind(std::shared_ptr<BodySink> sink);
    // Waits for the chunk being written, then stops the writer.
    ~WriteBehind();
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Waits until the previous chunk is written, rethrowing what the sink
    // threw for it, then starts writing this one. `data` must stay untouched
    // until the next write() or wait().
    void write(const char *data, qsizetype size);
    // Waits until the last chunk is written; rethrows what the sink threw.
    void wait();

private:
    void run();

    std::shared_ptr<BodySink> m_sink;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace kvr::detail
