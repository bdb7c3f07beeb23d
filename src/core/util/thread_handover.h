#pragma once

// Marks a hand-over of memory from one thread to another that passes through
// Qt (a queued call, a posted event). Qt is not built with ThreadSanitizer, so
// the mutex and atomics that order such a hand-over are invisible to it, and
// everything the receiving thread reads of what the sending thread wrote
// would be reported as a race. The sender calls handOverSent(tag) before it
// posts, the receiver handOverReceived(tag) before it reads; `tag` is an
// address that stands for the lock or queue the hand-over passes through.
// Outside ThreadSanitizer builds both do nothing.

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace kvr {

inline void handOverSent([[maybe_unused]] const void *tag)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(tag));
#endif
}

inline void handOverReceived([[maybe_unused]] const void *tag)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(tag));
#endif
}

// A functor queued to another thread through Qt
// (QMetaObject::invokeMethod(receiver, HandedOver(fn), Qt::QueuedConnection),
// QThreadPool::start(HandedOver(fn))). Qt moves the functor into the call
// object it queues, and that move is the sender's last write to it: each
// move marks the hand-over with the new object's address, so the mark
// follows everything the sender wrote, including the call object around it.
// The receiver takes the hand-over before it calls or destroys the functor.
// It must be the functor given to Qt itself: wrapped in a std::function of
// ours, it is no longer moved with the call. QThreadPool::start makes the
// std::function itself, which keeps the functor where it first put it (the
// functor is never small enough to be kept inside), so the mark made there
// holds.
template <typename Fn>
class HandedOver {
public:
    explicit HandedOver(Fn fn) : m_fn(std::move(fn)) { handOverSent(this); }
    HandedOver(HandedOver &&other) : m_fn(std::move(other.m_fn)) { handOverSent(this); }
    HandedOver(const HandedOver &other) : m_fn(other.m_fn) { handOverSent(this); }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;
    ~HandedOver() { handOverReceived(this); }

    decltype(auto) operator()()
    {
        handOverReceived(this);
        // Qt may destroy the functor on the sending thread after the call
        // (a queued call's last reference is sometimes dropped there): what
        // the call wrote is handed back for that destruction.
        struct HandBack {
            HandedOver *self;
            ~HandBack() { handOverSent(self); }
        } handBack{this};
        return m_fn();
    }

private:
    Fn m_fn;
};

} // namespace kvr
