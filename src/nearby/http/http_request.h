#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kvr {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Aborts a request that is in flight; the request then fails with an
// HttpError of kind cancelled. Thread-safe; cancelling twice is harmless.
class HttpCancelHandle {
public:
    HttpCancelHandle();
    ~HttpCancelHandle();
    void cancel();
    bool isCancelled() const;

    struct State; // shared with the network thread
    const std::shared_ptr<State> &state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

// Keeps requests in order: those sent with the same queue go out one after
// another, in the order they were sent, each as soon as the one before it
// has its answer (or failed). The next one starts on the network thread
// itself, without waiting for the sender's thread to hear of the answer.
class HttpRequestQueue {
public:
    HttpRequestQueue();
    ~HttpRequestQueue();

    struct State; // the network thread's, once a request is handed over
    const std::shared_ptr<State> &state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

// A request to a peer.
struct HttpRequest {
    QByteArray method = "GET";
    QString url; // http(s)://host:port/path?query, already encoded
    HttpHeaders headers;
    QByteArray body;          // the body, unless bodyFile is set
    QString bodyFile;         // a file streamed as the body
    QString fingerprint;      // over HTTPS, the only certificate hash accepted; empty accepts any
    bool secretReply = false; // the reply carries secrets: the HTTP log gives its size only
    // The peer answers as soon as it has the body (an upload), without
    // waiting for a person: once the body has gone, the reply must begin
    // within the client's time-out. Otherwise the reply waits as long as the
    // client's receive time-out allows.
    bool promptReply = false;
    std::shared_ptr<HttpCancelHandle> cancel;
    // When set, the request waits for the earlier requests of this queue.
    std::shared_ptr<HttpRequestQueue> queue;
    // Bytes sent and bytes in total of the body, on the main thread.
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    // The object onUploadProgress belongs to (set on the main thread): once it
    // is gone, progress is no longer reported.
    QPointer<QObject> context;
};

// A reply with a status from 200 to 299.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // The parsed body when the reply's content type is JSON, else undefined.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);

    QByteArray header(const QByteArray &name) const;
};

} // namespace kvr
