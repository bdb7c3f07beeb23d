#pragma once

// Internal to the network layer: disk work that a request needs runs on the
// file threads, and the network thread only awaits it, so a slow disk holds up
// no other connection. Both helpers resume the awaiting coroutine on its own
// executor (the network thread).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

namespace kvr::detail {

// The threads that read and write files for the network thread (and read
// small files ahead for the send session, which posts to them directly).
boost::asio::io_context &fileThreads();

// Runs fn on a file thread and answers its result (std::monostate for a
// function without one), or rethrows what it threw. What fn uses must stay
// alive until it has run, even when the awaiting coroutine is destroyed.
// Pass a named function object: the call then leaves no temporary alive across
// the suspension (GCC 12 destroys such temporaries twice).
template <class F>
auto onFileThread(F &&fn)
{
    using Fn = std::decay_t<F>;
    using Raw = std::invoke_result_t<Fn &>;
    using Result = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
        [](auto handler, Fn fn) {
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(fileThreads(), [executor, fn = std::move(fn), handler = std::move(handler)]() mutable {
                std::exception_ptr error;
                Result result{};
                try {
                    if constexpr (std::is_void_v<Raw>)
                        fn();
                    else
                        result = fn();
                } catch (...) {
                    error = std::current_exception();
                }
                boost::asio::post(executor,
                                  [handler = std::move(handler), error, result = std::move(result)]() mutable {
                                      std::move(handler)(error, std::move(result));
                                  });
            });
        },
        boost::asio::use_awaitable, std::forward<F>(fn));
}

// One piece of file work that is started now and awaited later, so that the
// network thread goes on reading or sending meanwhile. At most one runs at a
// time; what the work uses it must own (it may outlive the coroutine).
class FileJob {
public:
    explicit FileJob(boost::asio::any_io_executor executor);

    // Starts fn on a file thread. The previous work must have been awaited.
    void start(std::function<void()> fn);
    // Waits for the work started last, if it still runs; rethrows what it threw.
    boost::asio::awaitable<void> wait();
    // Waits like wait(), keeping quiet about a failure.
    boost::asio::awaitable<void> settle();
    bool busy() const;

private:
    struct State;
    boost::asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
};

} // namespace kvr::detail
