#pragma once

// Marks a hand-over of memory from one thread to another that passes through
// Qt (a queued call, a posted event). Qt is not built with ThreadSanitizer, so
// the mutex and atomics that order such a hand-over are invisible to it, and
// everything the receiving thread reads of what the sending thread wrote
// would be reported as a race. The sender calls handOverSent(tag) before it
// posts, the receiver handOverReceived(tag) before it reads; `tag` is an
// address that stands for the lock or queue the hand-over passes through.
// Outside ThreadSanitizer builds both do nothing.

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

} // namespace kvr
