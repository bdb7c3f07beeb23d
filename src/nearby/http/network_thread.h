#pragma once

#include <memory>

namespace kvr {

// The one network thread of the process: an Asio event loop on a thread
// owned by this holder, which stops the loop and joins the thread when it is
// destroyed. Created on first use; stopped when the application object goes.
class NetworkThread {
public:
    static NetworkThread &instance();
    ~NetworkThread();

    NetworkThread(const NetworkThread &) = delete;
    NetworkThread &operator=(const NetworkThread &) = delete;

    // Stops the loop and joins the thread; later work is dropped.
    void stop();

    struct Impl;
    Impl &impl() { return *d; }

private:
    NetworkThread();
    std::unique_ptr<Impl> d;
};

} // namespace kvr
