#pragma once

#include <functional>

namespace kvr {

// Stops the request it is handed to. Used on the thread that runs the request.
class DavCancelToken {
public:
    void cancel()
    {
        m_cancelled = true;
        if (m_onCancel)
            m_onCancel();
    }
    bool isCancelled() const { return m_cancelled; }
    // The running request's way to stop; replaced by each request.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

private:
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

} // namespace kvr
