#pragma once

#include <QString>
#include <stdexcept>

namespace kvr {

// What went wrong, as a person is told it. Every error names one; the
// screens show the short Chinese sentence of its kind (errorText in
// core/i18n/error_text.h), never the error's own words, which are technical
// and go to the log.
enum class ErrorKind {
    other, // no kind of its own: a general sentence
    // The subject is itself the sentence: a check of our own ("根目录不能删除")
    // or a service's refusal in its own words. One without a Chinese
    // character is shown as `other`.
    stated,
    // The connection.
    refused,      // nothing listens at the address
    unreachable,  // no route, no such host
    reset,        // the other end closed or reset the connection
    timedOut,     // connecting took too long
    sendTimedOut, // the request could not be sent in time
    replyTimedOut,
    noProgress,   // a body stopped moving
    noAnswer,     // a server stopped answering a request (a listing, a folder operation)
    closedEarly,  // a body ended before its length
    sizeMismatch, // a body longer than its length
    cancelled,
    tls,       // the encrypted connection could not be made
    wrongPeer, // the certificate is not the device's
    connection,
    // The answer.
    rejected,      // a peer refused the request
    unverified,    // a peer refused a message it could not tell came from this device (an earlier version)
    busy,          // a peer or server is busy with another request
    notFound,      // 404
    unauthorized,  // 401: wrong user name or password
    forbidden,     // 403 of a server
    notAllowed,    // 405
    exists,        // the name is taken on the server (by a file)
    folderExists,  // the name is taken on the server by a folder
    serverError,   // 5xx
    serverFull,    // 507: the server's (a drive's) storage is full
    storageDenied, // 403 of the object storage: an expired address or wrong keys
    peerFailed,    // 5xx of a peer device
    badReply,      // an answer that cannot be read
    tooLarge,      // subject: the peer's limit in KB
    // This device.
    diskFull, // this device's disk
    noPermission,
    fileMissing,
    fileUnreadable, // subject: the file's path
    fileChanged,    // a file sent changed its size meanwhile
    fileError,
    badName,
    database,
    settings,
    badData,
    outOfMemory,
    // The LAN server's start; subject: the port.
    portInUse,
    portDenied,
    serverNotStarted,
    serverIdentity,
};

// The error of a local operation. Each layer derives its own type from it
// (DatabaseError, HttpError, ...) so callers can catch one base. what() and
// message() are the technical detail for the log; a person reads the text of
// errorKind(), in which subject() (a port, a file's path) may appear.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    explicit Error(const char *message) : std::runtime_error(message) {}
    Error(ErrorKind kind, const QString &message, const QString &subject = {})
        : std::runtime_error(message.toStdString()), m_kind(kind), m_subject(subject)
    {}

    QString message() const { return QString::fromStdString(what()); }
    ErrorKind errorKind() const { return m_kind; }
    const QString &subject() const { return m_subject; }

private:
    ErrorKind m_kind = ErrorKind::other;
    QString m_subject;
};

} // namespace kvr
