#pragma once

#include "cloud/api/resp.h"
#include "drive/transfer/pan_isolate_data.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <optional>

namespace kvr {

class PanTransferWorker;

// The main-thread side of one drive endpoint's worker thread: hands it one task
// at a time and relays its fractions and its one final answer.
class PanFileHandler : public QObject {
    Q_OBJECT
public:
    // `stallTimeout`: how long a transfer may move no byte before it fails.
    explicit PanFileHandler(std::chrono::milliseconds stallTimeout, QObject *parent = nullptr);
    ~PanFileHandler() override;

    bool busy() const { return m_busy; }
    bool cancelled() const { return m_cancelled; }
    // The current or last task.
    const std::optional<PanIsolateData> &task() const { return m_task; }

    void addTask(const PanIsolateData &task);
    // Cancels the running task; after a cancelled answer only shows "任务已被取消".
    void cancelTask();

signals:
    void progressed(double fraction);
    void answered(const kvr::Resp &resp);

private:
    QThread m_thread;
    PanTransferWorker *m_worker;
    bool m_busy = false;
    bool m_cancelled = false;
    std::optional<PanIsolateData> m_task;
};

} // namespace kvr
