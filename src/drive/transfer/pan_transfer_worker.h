#pragma once

#include "drive/transfer/pan_isolate_data.h"
#include "drive/webdav/dav_cancel_token.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVariant>

#include <chrono>

#include <memory>

namespace kvr {

class Error;
class WebDavClient;

// The background side of one drive endpoint: lives on its own thread, runs one
// transfer at a time with a connection of its own and answers each with
// fractions and exactly one final answer: 0 done, -1 failed, -2 cancelled.
// A transfer that moves no byte for the stall time fails with that reason.
// A download is written under a temporary name in the receive folder and named
// at the end without replacing anything ("-2", "-3", ...); a failed or
// cancelled one leaves nothing. The done answer of a download carries the
// path the file got; the failed or cancelled answer of an upload that left
// its hidden file on the server carries that file's path.
class PanTransferWorker : public QObject {
    Q_OBJECT
public:
    // `stallTimeout`: how long a transfer may move no byte before it fails.
    explicit PanTransferWorker(std::chrono::milliseconds stallTimeout);
    ~PanTransferWorker() override;

    // Both are called on the worker's thread (queued).
    void runTask(const kvr::PanIsolateData &task);
    void cancelTask();

signals:
    void progress(double fraction);
    void answered(qint64 code, const QString &msg, const QVariant &data);

private:
    void finishSuccess(const QVariant &data);
    // Cancelled (-2) only when the person cancelled: `cancelled` is the
    // task's token; any other end, a stall included, is a failure (-1).
    void fail(const Error &error, bool cancelled);

    std::chrono::milliseconds m_stallTimeout;
    std::shared_ptr<DavCancelToken> m_token;
    std::unique_ptr<WebDavClient> m_client;
    QElapsedTimer m_started;
    bool m_endReached = false;
};

} // namespace kvr
