/*
 * Runs one piece of work on a file thread and lets a coroutine sleep on a timer until it is done.
 * start() posts the work, its outcome is posted back to the executor, and that handler cancels the
 * timer to wake settle(), on which wait() builds. Handlers share ownership of State, so they stay
 * valid after the FileJob is gone.
 */
#include "nearby/http/detail/file_thread.h"

#include "nearby/http/network_thread.h"

#include <boost/asio/as_tuple.hpp>

namespace kvr::detail {

namespace asio = boost::asio;

struct FileJob::State {
    explicit State(const asio::any_io_executor &executor) : done(executor)
    {
        done.expires_at(asio::steady_timer::time_point::max());
    }
    asio::steady_timer done; // cancelled when the work has run
    bool busy = false;       // network thread only, like the rest
    std::exception_ptr error;
};

FileJob::FileJob(asio::any_io_executor executor) : m_executor(executor), m_state(std::make_shared<State>(executor)) {}

void FileJob::start(std::function<void()> fn)
{
    m_state->busy = true;
    asio::post(fileThreads(), [state = m_state, executor = m_executor, fn = std::move(fn)] {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        asio::post(executor, [state, error] {
            // Cleared before the cancel, since a woken settle() tests it again.
            state->busy = false;
            state->error = error;
            state->done.cancel();
        });
    });
}

asio::awaitable<void> FileJob::wait()
{
    co_await settle();
    // The exchange empties the stored error, so one failure is thrown once.
    if (m_state->error)
        std::rethrow_exception(std::exchange(m_state->error, nullptr));
}

asio::awaitable<void> FileJob::settle()
{
    const auto state = m_state;
    while (state->busy) {
        state->done.expires_at(asio::steady_timer::time_point::max());
        co_await state->done.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

bool FileJob::busy() const { return m_state->busy; }

} // namespace kvr::detail
