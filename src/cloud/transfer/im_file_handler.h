#pragma once

#include "database/tables/local_file_msg_tb.h"

#include <QObject>
#include <QThread>

#include <optional>

namespace kvr {

class ImFileMsgProvider;
class ImTransferWorker;

// The main-thread side of one cloud transfer worker: takes one transfer row
// at a time, hands it to its worker thread (at once, or as soon as the
// worker is running), turns the worker's fractions into running rows and its
// one final answer into a done or failed row, and reports every finished
// transfer to the cloud.
class ImFileHandler : public QObject {
    Q_OBJECT
public:
    // The text a refused storage request shows.
    static QString forbiddenText();

    explicit ImFileHandler(ImFileMsgProvider &owner);
    ~ImFileHandler() override;

    // Starts the worker thread; the first call only.
    void init();
    bool busy() const { return m_busy; }
    // False while busy; otherwise takes the row and answers true.
    bool addTask(const LocalFileMsgTbCompanion &row);

private:
    void send();
    void onFinished(int code, const QString &message, const QString &path);

    ImFileMsgProvider &m_owner;
    QThread m_thread;
    ImTransferWorker *m_worker = nullptr;
    bool m_started = false;
    bool m_workerReady = false;
    bool m_busy = false;
    bool m_sent = false;
    std::optional<LocalFileMsgTbCompanion> m_task;
    double m_lastProgress = 0;
};

// The shortest decimal form of a fraction that reads back the same, with at
// least one digit after the point ("0.5", "1.0").
QString fractionText(double fraction);

} // namespace kvr
