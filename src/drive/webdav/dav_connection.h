#pragma once

#include "drive/webdav/dav_auth.h"
#include "drive/webdav/dav_cancel_token.h"
#include "drive/webdav/dav_entry.h"
#include "drive/webdav/webdav_error.h"
#include "model/error.h"

#include <QFuture>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kvr {

// What the hidden name of an upload on its way starts with ("." and this
// system's name, then "-upload-" and a random tag): no listing shows such a name.
inline const QString kDavUploadPrefix = QStringLiteral(".qinghedu-upload-");

// Bytes done and the total (-1 when unknown).
using DavProgress = std::function<void(qint64 done, qint64 total)>;
// Takes each piece of a download; false stops it (a write failed).
using DavSink = std::function<bool(const QByteArray &bytes)>;

// One connection to a WebDAV server: the requests a drive needs, with Basic or
// Digest credentials learnt from a 401 challenge. Paths are server-relative
// ("/folder/file"), written unencoded; every segment is percent-encoded in the
// request address. Credentials go only to the server's own origin: a redirect
// elsewhere is followed without them. Bodies stream from and to their files.
// Lives on one thread; the futures complete there. Failures are WebDavError.
class DavConnection : public QObject {
    Q_OBJECT
public:
    DavConnection(const QUrl &base, const QString &user, const QString &password, std::optional<DavAuthType> scheme,
                  QObject *parent = nullptr);
    ~DavConnection() override;

    // The scheme in use: known at creation, set, or settled on after a challenge.
    std::optional<DavAuthType> scheme() const { return m_auth.scheme(); }
    void setScheme(DavAuthType scheme) { m_auth.setScheme(scheme); }
    QUrl base() const { return m_base; }
    // How long a request may go without moving a byte once it has started
    // (its connection made and the request on its way) before it fails: a
    // file's body (an upload's PUT, a download's GET) with
    // ErrorKind::noProgress, any other request with ErrorKind::noAnswer.
    // 20 minutes unless set.
    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

    // One level of a folder, without the folder itself and without the
    // hidden files of uploads on their way (kDavUploadPrefix), this device's
    // or another's.
    QFuture<QList<DavEntry>> readDir(const QString &path);
    // Creates a folder and, when the server asks for it (409), its ancestors.
    // A name that a file holds fails with ErrorKind::exists.
    QFuture<void> mkdirAll(const QString &path);
    // MOVE without overwrite; the target's folders are created on 409. A
    // folder is named with its trailing "/" (`from`), and so is its target.
    // A target that is taken fails with ErrorKind::exists, or
    // ErrorKind::folderExists when a folder holds it (a folder's target that
    // a file holds is taken too, also where the server answers that it
    // cannot find it, as Apache does with 404).
    QFuture<void> rename(const QString &from, const QString &to);
    // DELETE; a folder is named with its trailing "/".
    QFuture<void> remove(const QString &path);
    // Streams a local file to `remotePath`, complete or not at all: the body
    // goes under a hidden name of its own in the same folder (`tempPath`,
    // made by uploadTempPath; one is made when it is empty), and once the
    // server holds all of it, a MOVE gives it its name. A name that is taken
    // is never replaced: the upload asks first and fails with
    // ErrorKind::exists (ErrorKind::folderExists for a folder's), and the
    // MOVE does not overwrite. When the upload is cancelled or breaks off
    // after its body started, or the server holds less than was sent, the
    // hidden file is deleted; when that fails and the file is, or may be,
    // there, the error names its path as its leftover().
    QFuture<void> upload(const QString &localPath, const QString &remotePath, DavProgress progress,
                         std::shared_ptr<DavCancelToken> token, const QString &tempPath = {});
    // The hidden name an upload to `remotePath` goes under until it is whole:
    // in the same folder, recognisably ours, and unlike any other.
    static QString uploadTempPath(const QString &remotePath);
    // Streams `remotePath` into `sink`; the total is -1 for a compressed answer
    // or one without a length. A body that the server ends before its end
    // fails with ErrorKind::closedEarly.
    QFuture<void> download(const QString &remotePath, DavSink sink, DavProgress progress,
                           std::shared_ptr<DavCancelToken> token);

    // What a folder listing asks the server for.
    static QByteArray propfindBody();

    // The request address of a server-relative path.
    QUrl urlOf(const QString &path) const;
    // "/" before and after, as folder requests are made.
    static QString folderPath(const QString &path);

    struct Request;
    struct Answer {
        int status = 0;
        QByteArray body;
        QString error; // the technical words; empty when the answer is one of the accepted ones
        ErrorKind kind = ErrorKind::other;
    };

private:
    void send(std::shared_ptr<Request> request, std::function<void(Answer)> done);
    void sendTo(std::shared_ptr<Request> request, const QUrl &url, int hops, bool ownOrigin,
                std::function<void(Answer)> done);
    void mkcolChain(QStringList ancestors, int index, std::function<void(Answer)> done);
    // `done` gets the answer of the folder's own MKCOL (201, or 405 when
    // it exists), or the failure.
    void mkdirAllThen(const QString &path, std::function<void(Answer)> done);
    // Whether `path` (without its trailing "/") names a file on the server.
    void isFileThen(const QString &path, std::function<void(bool)> done);
    void removeThen(const QString &path, std::function<void(Answer)> done);
    // Deletes what a broken-off upload left, in up to `tries` tries; `done`
    // gets the last DELETE's answer.
    void removeLeftover(const QString &path, int attempt, int tries, std::function<void(Answer)> done);
    // The steps of an upload after its checks: the PUT under the hidden
    // name, the size the server holds and the MOVE to the name; an upload
    // that does not end whole deletes its hidden file and fails with `error`.
    struct Upload;
    void putUpload(std::shared_ptr<Upload> upload);
    void checkUpload(std::shared_ptr<Upload> upload);
    void discardUpload(std::shared_ptr<Upload> upload, WebDavError error);

    QUrl m_base;
    DavAuth m_auth;
    QNetworkAccessManager *m_network;
    std::chrono::milliseconds m_stallTimeout;
};

} // namespace kvr
