#include "drive/webdav/dav_connection.h"

#include "core/files/file_error.h"
#include "core/i18n/reply_error.h"
#include "drive/webdav/webdav_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>
#include <QXmlStreamReader>

namespace kvr {

namespace {

constexpr int kConnectTimeoutMs = 10'000;
// what a request may stand still unless a shorter time is set
constexpr std::chrono::milliseconds kTransferTimeoutMs{1'200'000};
constexpr int kMaxRedirects = 5;
constexpr qint64 kMaxKeptBody = 16 << 20; // an answer body kept in memory (listings, error pages)
constexpr qint64 kReadBuffer = 1 << 20;
// What an upload left is deleted in up to this many tries, 0.1 s, 0.2 s, ... apart.
constexpr int kLeftoverTries = 6;
constexpr int kLeftoverRetryMs = 100;

// Only what a listing shows: the name comes from the href, so the display
// name and the entity tag are left out (each costs the server work per entry).
const QByteArray kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                 "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                 "<d:resourcetype/><d:getcontentlength/>"
                                 "<d:getcontenttype/><d:getlastmodified/>"
                                 "</d:prop></d:propfind>";

// Whether a name is taken: the least a server can answer about it.
const QByteArray kExistsBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                               "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>";

// The size a server holds of one file: the least it can answer about it.
const QByteArray kSizeBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                             "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getcontentlength/></d:prop></d:propfind>";

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
        a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
        a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
        b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QString statusText(int status, const QString &reason) { return QString::number(status) + ' ' + reason; }

// The path of a folder's parent, with its trailing "/"; "/" for the root.
QString parentOf(const QString &path)
{
    QString p = path;
    while (p.endsWith('/'))
        p.chop(1);
    const int cut = p.lastIndexOf('/');
    return cut <= 0 ? QStringLiteral("/") : p.left(cut + 1);
}

template <class T>
void fail(QPromise<T> &promise, const WebDavError &error)
{
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
}

template <class T>
void fail(QPromise<T> &promise, const DavConnection::Answer &answer)
{
    fail(promise, WebDavError(answer.kind, answer.error, answer.status));
}

// An upload, a folder or a rename refused because its name is taken on the
// server, by a folder (`byFolder`) or a file.
WebDavError nameTaken(const QString &path, int status, bool byFolder = false)
{
    return WebDavError(byFolder ? ErrorKind::folderExists : ErrorKind::exists,
                       QStringLiteral("%1 exists on the server").arg(path), status);
}

// Whether a multi-status answer describes a collection (a folder).
bool describesCollection(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("collection") &&
            reader.namespaceUri() == QLatin1String("DAV:"))
            return true;
    }
    return false;
}

// The length a multi-status answer about one file gives; -1 when it gives none.
qint64 contentLengthIn(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("getcontentlength") &&
            reader.namespaceUri() == QLatin1String("DAV:")) {
            bool ok = false;
            const qint64 length = reader.readElementText().trimmed().toLongLong(&ok);
            return ok ? length : -1;
        }
    }
    return -1;
}

// An HTTP date ("Tue, 15 Dec 2026 09:05:51 GMT"), read by hand: listings hold
// thousands of them.
QDateTime httpDate(const QString &text)
{
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.size() == 6 && parts[5] == QLatin1String("GMT")) {
        const int month = int(months.indexOf(parts[2])) + 1;
        const QStringList hms = parts[4].split(':');
        if (month > 0 && hms.size() == 3) {
            QDateTime t(QDate(parts[3].toInt(), month, parts[1].toInt()),
                        QTime(hms[0].toInt(), hms[1].toInt(), hms[2].toInt()), Qt::UTC);
            if (t.isValid())
                return t;
        }
    }
    return QDateTime::fromString(text, Qt::RFC2822Date);
}

// The decoded path of an href (an absolute path or a whole URL).
QString hrefPath(const QString &href)
{
    if (href.startsWith('/'))
        return QUrl::fromPercentEncoding(href.toUtf8());
    return QUrl(href).path(QUrl::FullyDecoded);
}

// Reads a multi-status listing of `folder` (with "/" before and after) as its
// pieces arrive, so that the answer is parsed while the rest is on its way.
class ListingParser {
public:
    explicit ListingParser(QString folder) : m_folder(std::move(folder)) {}

    // Takes the next piece of the answer and reads every complete part of it.
    void feed(const QByteArray &bytes)
    {
        m_reader.addData(bytes);
        readAvailable();
    }

    // The entries of the folder, without the folder itself.
    QList<DavEntry> finish()
    {
        readAvailable();
        if (m_reader.hasError() || !m_reader.atEnd())
            throw WebDavError(ErrorKind::badReply,
                              QStringLiteral("The folder listing is not valid XML: ") +
                                  (m_reader.hasError() ? m_reader.errorString() : QStringLiteral("it ends early")));
        if (!m_sawFolder)
            throw WebDavError(ErrorKind::badReply, QStringLiteral("The folder listing does not start with the folder"));
        return std::move(m_entries);
    }

private:
    struct Response {
        QString href;
        bool isDir = false;
        QString type;
        qint64 size = 0;
        std::optional<QDateTime> mTime;
    };

    void readAvailable()
    {
        while (!m_reader.atEnd()) {
            const auto token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid)
                return; // more data to come, or an error that finish() reports
            if (token == QXmlStreamReader::StartElement)
                startElement();
            else if (token == QXmlStreamReader::Characters && m_capturing)
                m_text += m_reader.text();
            else if (token == QXmlStreamReader::EndElement && m_reader.namespaceUri() == QLatin1String("DAV:"))
                endElement();
        }
    }

    void startElement()
    {
        if (m_reader.namespaceUri() != QLatin1String("DAV:"))
            return;
        const auto name = m_reader.name();
        if (name == QLatin1String("response")) {
            m_current = Response{};
        } else if (name == QLatin1String("propstat")) {
            m_inPropstat = true;
            m_props = Response{};
            m_propStatus.clear();
        } else if (name == QLatin1String("collection") && m_inPropstat) {
            m_props.isDir = true;
        } else if (name == QLatin1String("href") || name == QLatin1String("status") ||
                   name == QLatin1String("getcontentlength") || name == QLatin1String("getcontenttype") ||
                   name == QLatin1String("getlastmodified")) {
            m_capturing = true;
            m_text.clear();
        }
    }

    void endElement()
    {
        const auto name = m_reader.name();
        if (m_capturing) {
            m_capturing = false;
            const QString text = m_text.trimmed();
            if (!m_current)
                return;
            if (name == QLatin1String("href")) {
                m_current->href = text;
            } else if (name == QLatin1String("status")) {
                m_propStatus = text;
            } else if (name == QLatin1String("getcontentlength")) {
                m_props.size = text.toLongLong();
            } else if (name == QLatin1String("getcontenttype")) {
                m_props.type = text;
            } else if (name == QLatin1String("getlastmodified")) {
                const QDateTime t = httpDate(text);
                // kept in UTC: a conversion per entry costs a time-zone file read in
                // the C library, and screens show it in local time anyway
                if (t.isValid())
                    m_props.mTime = t;
            }
            return;
        }
        if (name == QLatin1String("propstat")) {
            m_inPropstat = false;
            if (m_current && m_propStatus.contains(QLatin1String("200"))) {
                m_current->isDir = m_current->isDir || m_props.isDir;
                if (!m_props.type.isEmpty())
                    m_current->type = m_props.type;
                if (m_props.size)
                    m_current->size = m_props.size;
                if (m_props.mTime)
                    m_current->mTime = m_props.mTime;
            }
        } else if (name == QLatin1String("response") && m_current) {
            take(*m_current);
            m_current.reset();
        }
    }

    // The first response is the folder itself; each later one is an entry.
    void take(const Response &r)
    {
        if (!m_sawFolder) {
            if (!r.isDir)
                throw WebDavError(ErrorKind::badReply,
                                  QStringLiteral("The folder listing does not start with the folder"));
            m_sawFolder = true;
            return;
        }
        QString href = hrefPath(r.href);
        while (href.endsWith('/'))
            href.chop(1);
        const QString name = href.mid(href.lastIndexOf('/') + 1);
        // an upload on its way, or what a cut one left: no file of the person's
        if (name.isEmpty() || name.startsWith(kDavUploadPrefix))
            return;
        DavEntry e;
        e.isDir = r.isDir;
        e.name = name;
        e.path = m_folder + name + (r.isDir ? QStringLiteral("/") : QString());
        e.mimeType = r.type;
        e.size = r.isDir ? 0 : r.size;
        e.mTime = r.mTime;
        m_entries.append(std::move(e));
    }

    QString m_folder;
    QXmlStreamReader m_reader;
    std::optional<Response> m_current;
    Response m_props; // of the propstat being read; kept only when its status says 200
    QString m_propStatus;
    bool m_inPropstat = false;
    bool m_capturing = false;
    QString m_text;
    bool m_sawFolder = false;
    QList<DavEntry> m_entries;
};

} // namespace

struct DavConnection::Request {
    QByteArray method;
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString bodyFile;
    QList<int> accepted;
    DavSink sink;
    DavProgress progress;
    std::shared_ptr<DavCancelToken> token;
    // What a request that stands still for the stall time fails with: a
    // file's body did not move, or the server stopped answering.
    ErrorKind stallKind = ErrorKind::noAnswer;
};

struct DavConnection::Upload {
    std::shared_ptr<QPromise<void>> promise;
    QString localPath;
    QString remotePath;
    QString tempPath; // the hidden name the body goes under
    DavProgress progress;
    std::shared_ptr<DavCancelToken> token;
    qint64 size = -1; // what the PUT sends
};

namespace {

// The check before a transfer: the server answers OPTIONS for the path.
std::shared_ptr<DavConnection::Request> optionsRequest(const QString &path, std::shared_ptr<DavCancelToken> token)
{
    auto options = std::make_shared<DavConnection::Request>();
    options->method = "OPTIONS";
    options->path = path;
    options->headers = {{"depth", "0"}};
    options->accepted = {200};
    options->token = std::move(token);
    return options;
}

// Whether `path` is taken, and by what: a PROPFIND of the path alone that
// answers 207 when it is.
std::shared_ptr<DavConnection::Request> existsRequest(const QString &path)
{
    auto exists = std::make_shared<DavConnection::Request>();
    exists->method = "PROPFIND";
    exists->path = path;
    exists->headers = {{"depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}};
    exists->body = kExistsBody;
    exists->accepted = {207};
    return exists;
}

} // namespace

DavConnection::DavConnection(const QUrl &base, const QString &user, const QString &password,
                             std::optional<DavAuthType> scheme, QObject *parent)
    : QObject(parent), m_base(base), m_auth(user, password, scheme), m_network(new QNetworkAccessManager(this)),
      m_stallTimeout(kTransferTimeoutMs)
{
    if (!m_base.path().endsWith('/'))
        m_base.setPath(m_base.path() + '/');
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

DavConnection::~DavConnection() = default;

QString DavConnection::folderPath(const QString &path)
{
    QString p = path;
    if (!p.startsWith('/'))
        p.prepend('/');
    if (!p.endsWith('/'))
        p.append('/');
    return p;
}

QUrl DavConnection::urlOf(const QString &path) const
{
    QByteArray encoded = m_base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    const QStringList segments = path.split('/');
    QByteArrayList parts;
    for (const QString &s : segments)
        parts.append(QUrl::toPercentEncoding(s));
    QByteArray rel = parts.join('/');
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    return QUrl::fromEncoded(encoded + rel, QUrl::StrictMode);
}

void DavConnection::send(std::shared_ptr<Request> request, std::function<void(Answer)> done)
{
    const QUrl url = urlOf(request->path);
    sendTo(std::move(request), url, 0, true, std::move(done));
}

void DavConnection::sendTo(std::shared_ptr<Request> request, const QUrl &url, int hops, bool ownOrigin,
                           std::function<void(Answer)> done)
{
    if (request->token && request->token->isCancelled()) {
        done({0, {}, QStringLiteral("The request was cancelled"), ErrorKind::cancelled});
        return;
    }
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setRawHeader("accept-charset", "utf-8");
    for (const auto &[name, value] : request->headers)
        req.setRawHeader(name, value);
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (ownOrigin) {
        const QByteArray authorization = m_auth.authorization(request->method, target.isEmpty() ? "/" : target);
        if (!authorization.isEmpty())
            req.setRawHeader("Authorization", authorization);
    }

    QIODevice *body = nullptr;
    if (!request->bodyFile.isEmpty()) {
        auto *file = new QFile(request->bodyFile);
        if (!file->open(QIODevice::ReadOnly)) {
            const FileError error = FileError::ofDevice(QStringLiteral("Cannot read ") + request->bodyFile, *file);
            delete file;
            done({0, {}, error.message(), error.errorKind()});
            return;
        }
        req.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        body = file;
    } else if (!request->body.isEmpty()) {
        req.setHeader(QNetworkRequest::ContentLengthHeader, request->body.size());
        auto *buffer = new QBuffer;
        buffer->setData(request->body);
        buffer->open(QIODevice::ReadOnly);
        body = buffer;
    }
    QNetworkReply *reply = m_network->sendCustomRequest(req, request->method, body);
    if (body)
        body->setParent(reply);
    reply->setReadBufferSize(kReadBuffer);
    markConnection(reply);

    struct Flight {
        bool streaming = false; // an accepted answer whose body goes to the sink
        bool sinkFailed = false;
        int sinkError = 0; // the system's error number when the sink failed
        bool timedOut = false;
        bool stalled = false; // no byte moved within the stall time-out
        qint64 received = 0;
        qint64 total = -1;
        QByteArray kept;
    };
    auto flight = std::make_shared<Flight>();
    // A timer that, when it fires, marks the flight (`what`) and ends the request.
    const auto abortTimer = [reply, flight](std::chrono::milliseconds after, bool Flight::*what) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setInterval(after);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, flight, what] {
            (*flight).*what = true;
            reply->abort();
        });
        return timer;
    };
    QTimer *connectTimer = abortTimer(std::chrono::milliseconds(kConnectTimeoutMs), &Flight::timedOut);
    connectTimer->start();
    // Once the request is on its way, every byte that moves restarts the
    // stall timer; a request that stands still for its whole time fails.
    QTimer *stallTimer = abortTimer(m_stallTimeout, &Flight::stalled);
    const auto started = [connectTimer, stallTimer] {
        connectTimer->stop();
        stallTimer->start();
    };
    // a request without a body is on its way once it is written
    connect(reply, &QNetworkReply::requestSent, reply, started);
    connect(reply, &QNetworkReply::uploadProgress, reply, [request, started](qint64 sent, qint64 total) {
        if (sent > 0)
            started();
        if (request->progress && !request->sink && total > 0)
            request->progress(sent, total);
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, request, flight, started] {
        started();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!request->sink || !request->accepted.contains(status))
            return;
        flight->streaming = true;
        const QByteArray encoding = reply->rawHeader("content-encoding").toLower();
        const bool compressed =
            encoding.contains("gzip") || encoding.contains("deflate") || encoding.contains("compress");
        bool known = false;
        const qint64 length = reply->rawHeader("content-length").toLongLong(&known);
        flight->total = (!compressed && known) ? length : -1;
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, request, flight, started] {
        started();
        const QByteArray bytes = reply->readAll();
        if (flight->streaming) {
            if (flight->sinkFailed)
                return;
            if (!request->sink(bytes)) {
                flight->sinkError = errno;
                flight->sinkFailed = true;
                reply->abort();
                return;
            }
            flight->received += bytes.size();
            // a body that grows past its announced length was sent compressed
            // (the length is the compressed one); its total is unknown
            if (flight->total >= 0 && flight->received > flight->total)
                flight->total = -1;
            if (request->progress)
                request->progress(flight->received, flight->total);
        } else if (flight->kept.size() < kMaxKeptBody) {
            flight->kept += bytes;
        }
    });
    if (request->token) {
        QPointer<QNetworkReply> guard(reply);
        request->token->setOnCancel([guard] {
            if (guard)
                guard->abort();
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, request, url, hops, ownOrigin, flight, done] {
        reply->deleteLater();
        if (request->token)
            request->token->setOnCancel({});
        if (reply->bytesAvailable())
            emit reply->readyRead();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (request->token && request->token->isCancelled()) {
            done({status, {}, QStringLiteral("The request was cancelled"), ErrorKind::cancelled});
            return;
        }
        if (flight->stalled) {
            done({status,
                  {},
                  QStringLiteral("Nothing moved to or from %1 for %2 ms").arg(url.host()).arg(m_stallTimeout.count()),
                  request->stallKind});
            return;
        }
        if (flight->timedOut) {
            done({0,
                  {},
                  QStringLiteral("Connecting to %1 timed out after %2 s").arg(url.host()).arg(kConnectTimeoutMs / 1000),
                  ErrorKind::timedOut});
            return;
        }
        if (flight->sinkFailed) {
            const FileError error(QStringLiteral("The download cannot be written"), flight->sinkError);
            done({status, {}, error.message(), error.errorKind()});
            return;
        }
        if (status == 0) {
            done({0, {}, reply->errorString(), replyErrorKind(*reply)});
            return;
        }
        if (status == 401 && ownOrigin) {
            QList<QByteArray> challenges;
            for (const auto &[name, value] : reply->rawHeaderPairs()) {
                if (name.compare("www-authenticate", Qt::CaseInsensitive) == 0)
                    challenges.append(value);
            }
            if (m_auth.takeChallenge(challenges)) {
                sendTo(request, url, hops, ownOrigin, done);
                return;
            }
        }
        if (status == 302 && reply->hasRawHeader("location")) {
            if (hops >= kMaxRedirects) {
                done({status, {}, QStringLiteral("Too many redirects"), ErrorKind::connection});
                return;
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("location")));
            // Once the request has left the drive's origin it never carries credentials again.
            sendTo(request, next, hops + 1, ownOrigin && sameOrigin(next, m_base), done);
            return;
        }
        if (!request->accepted.contains(status)) {
            done({status, {}, statusText(status, reason), httpStatusKind(status)});
            return;
        }
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
            // the connection broke after an accepted status line
            done({status, {}, reply->errorString(), replyErrorKind(reply->error(), 0)});
            return;
        }
        done({status, std::move(flight->kept), {}, ErrorKind::other});
    });
}

QByteArray DavConnection::propfindBody() { return kPropfindBody; }

QString DavConnection::uploadTempPath(const QString &remotePath)
{
    return parentOf(remotePath) + kDavUploadPrefix +
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QFuture<QList<DavEntry>> DavConnection::readDir(const QString &path)
{
    auto promise = std::make_shared<QPromise<QList<DavEntry>>>();
    promise->start();
    const QString folder = folderPath(path);
    auto request = std::make_shared<Request>();
    request->method = "PROPFIND";
    request->path = folder;
    request->headers = {{"depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
    request->body = kPropfindBody;
    request->accepted = {207};
    // The answer is parsed as it streams in; a piece that is not a listing
    // fails the whole answer when it ends.
    auto parser = std::make_shared<ListingParser>(folder);
    auto broken = std::make_shared<std::optional<WebDavError>>();
    request->sink = [parser, broken](const QByteArray &bytes) {
        if (!*broken) {
            try {
                parser->feed(bytes);
            } catch (const WebDavError &e) {
                *broken = e;
            }
        }
        return true;
    };
    send(request, [promise, parser, broken](Answer answer) {
        if (!answer.error.isEmpty())
            return fail(*promise, answer);
        try {
            if (*broken)
                throw **broken;
            promise->addResult(parser->finish());
            promise->finish();
        } catch (const WebDavError &e) {
            fail(*promise, e);
        }
    });
    return promise->future();
}

void DavConnection::mkcolChain(QStringList ancestors, int index, std::function<void(Answer)> done)
{
    auto request = std::make_shared<Request>();
    request->method = "MKCOL";
    request->path = ancestors[index];
    request->accepted = {201, 405};
    send(request, [this, ancestors, index, done](Answer answer) {
        if (!answer.error.isEmpty() || index + 1 >= ancestors.size())
            return done(answer);
        mkcolChain(ancestors, index + 1, done);
    });
}

void DavConnection::mkdirAllThen(const QString &path, std::function<void(Answer)> done)
{
    const QString folder = folderPath(path);
    if (folder == QLatin1String("/")) {
        done({});
        return;
    }
    auto request = std::make_shared<Request>();
    request->method = "MKCOL";
    request->path = folder;
    request->accepted = {201, 405, 409};
    send(request, [this, folder, done](Answer answer) {
        if (!answer.error.isEmpty() || answer.status != 409)
            return done(answer);
        QStringList ancestors;
        QString at = QStringLiteral("/");
        for (const QString &segment : folder.split('/', Qt::SkipEmptyParts)) {
            at += segment + '/';
            ancestors.append(at);
        }
        mkcolChain(ancestors, 0, done);
    });
}

void DavConnection::isFileThen(const QString &path, std::function<void(bool)> done)
{
    QString file = path;
    while (file.size() > 1 && file.endsWith('/'))
        file.chop(1);
    // a folder answers otherwise (mod_dir: 301) or as a collection
    send(existsRequest(file),
         [done](Answer answer) { done(answer.error.isEmpty() && !describesCollection(answer.body)); });
}

QFuture<void> DavConnection::mkdirAll(const QString &path)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    mkdirAllThen(path, [this, promise, path](Answer answer) {
        // A name that is taken answers 405 ("exists", as a folder of that
        // name does) or, taken by a file, fails (Apache: 404): which one it
        // is, the server tells.
        const bool taken = answer.error.isEmpty() ? answer.status == 405 : answer.status == 404 || answer.status == 409;
        if (!taken) {
            if (!answer.error.isEmpty())
                return fail(*promise, answer);
            return promise->finish();
        }
        isFileThen(path, [promise, path, answer](bool file) {
            if (file)
                return fail(*promise, nameTaken(path, answer.status));
            if (!answer.error.isEmpty())
                return fail(*promise, answer);
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> DavConnection::rename(const QString &from, const QString &to)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto request = std::make_shared<Request>();
    request->method = "MOVE";
    request->path = from;
    // a folder moves to a folder: both named with the trailing slash, which
    // servers such as Apache with mod_dir require (they answer 301 without)
    const QString target = from.endsWith('/') ? folderPath(to) : to;
    request->headers = {{"destination", urlOf(target).toEncoded()}, {"overwrite", "F"}};
    request->accepted = {201, 204, 207, 409};
    // A folder moved onto a file's name: a server may say the target cannot
    // be found or made (Apache: 404, as the file is no folder to hold it)
    // rather than that it is taken. Whether a file holds the name, the
    // server tells; else the failure stands as it came.
    const auto failedAt = [this, promise, to](Answer failed) {
        if (failed.status != 404)
            return fail(*promise, failed);
        isFileThen(to, [promise, to, failed](bool file) {
            if (file)
                return fail(*promise, nameTaken(to, failed.status));
            fail(*promise, failed);
        });
    };
    send(request, [this, promise, request, to, failedAt](Answer answer) {
        // the target's name is taken: by a folder or by a file, the server tells
        if (answer.status == 412)
            return isFileThen(to, [promise, to](bool file) { fail(*promise, nameTaken(to, 412, !file)); });
        if (!answer.error.isEmpty())
            return failedAt(answer);
        if (answer.status != 409)
            return promise->finish();
        mkdirAllThen(parentOf(to), [this, promise, request, failedAt](Answer made) {
            if (!made.error.isEmpty())
                return fail(*promise, made);
            request->accepted = {201, 204, 207};
            send(request, [promise, failedAt](Answer again) {
                if (!again.error.isEmpty())
                    return failedAt(again);
                promise->finish();
            });
        });
    });
    return promise->future();
}

void DavConnection::removeThen(const QString &path, std::function<void(Answer)> done)
{
    auto request = std::make_shared<Request>();
    request->method = "DELETE";
    request->path = path;
    request->accepted = {200, 204, 404};
    send(request, std::move(done));
}

void DavConnection::removeLeftover(const QString &path, int attempt, int tries, std::function<void(Answer)> done)
{
    removeThen(path, [this, path, attempt, tries, done](Answer answer) {
        // The server may still be ending the broken-off request and hold the
        // file meanwhile (rclone answers 423 Locked): ask again a little later.
        const bool busy = answer.status == 423 || answer.status == 0 || answer.status >= 500;
        if (answer.error.isEmpty() || !busy || attempt + 1 >= tries)
            return done(answer);
        QTimer::singleShot(kLeftoverRetryMs << attempt, this,
                           [this, path, attempt, tries, done] { removeLeftover(path, attempt + 1, tries, done); });
    });
}

QFuture<void> DavConnection::remove(const QString &path)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    removeThen(path, [promise](Answer answer) {
        if (!answer.error.isEmpty())
            return fail(*promise, answer);
        promise->finish();
    });
    return promise->future();
}

QFuture<void> DavConnection::upload(const QString &localPath, const QString &remotePath, DavProgress progress,
                                    std::shared_ptr<DavCancelToken> token, const QString &tempPath)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The file goes under a hidden name of its own in the target's folder and
    // takes its name only once it is whole there, so that what a server keeps
    // of an upload cut short (some keep the bytes that came) never carries
    // the name.
    auto upload = std::make_shared<Upload>(Upload{promise, localPath, remotePath,
                                                  tempPath.isEmpty() ? uploadTempPath(remotePath) : tempPath,
                                                  std::move(progress), std::move(token), -1});
    // OPTIONS, then whether the name is taken, then the folders, then the PUT.
    auto options = optionsRequest(remotePath, upload->token);
    options->accepted.append(301); // a folder's name (mod_dir): the next step says so
    send(options, [this, upload](Answer answer) {
        if (!answer.error.isEmpty())
            return fail(*upload->promise, answer);
        auto exists = existsRequest(upload->remotePath);
        // a folder of that name answers as one, or (Apache's mod_dir) sends
        // the request to its address with the trailing "/"
        exists->accepted = {207, 301, 404};
        exists->token = upload->token;
        send(exists, [this, upload](Answer answer) {
            if (!answer.error.isEmpty())
                return fail(*upload->promise, answer);
            if (answer.status != 404)
                return fail(*upload->promise,
                            nameTaken(upload->remotePath, answer.status,
                                      answer.status == 301 || describesCollection(answer.body)));
            mkdirAllThen(parentOf(upload->remotePath), [this, upload](Answer made) {
                if (!made.error.isEmpty())
                    return fail(*upload->promise, made);
                putUpload(upload);
            });
        });
    });
    return promise->future();
}

void DavConnection::putUpload(std::shared_ptr<Upload> upload)
{
    auto request = std::make_shared<Request>();
    request->method = "PUT";
    request->path = upload->tempPath;
    request->bodyFile = upload->localPath;
    request->headers = {{"If-None-Match", "*"}, {"Content-Type", "application/octet-stream"}};
    request->accepted = {200, 201, 204};
    request->stallKind = ErrorKind::noProgress;
    upload->size = QFileInfo(upload->localPath).size();
    auto bodyStarted = std::make_shared<bool>(false);
    request->progress = [progress = upload->progress, bodyStarted](qint64 sent, qint64 total) {
        if (sent > 0)
            *bodyStarted = true;
        if (progress)
            progress(sent, total);
    };
    request->token = upload->token;
    send(request, [this, upload, bodyStarted](Answer answer) {
        if (answer.error.isEmpty())
            return checkUpload(upload);
        // Once its body started, whatever ended it may have left part of the
        // file on the server under the hidden name (rclone keeps what came of
        // a body cut short, and answers it with 405), unless the server
        // refused the request itself.
        const bool refused = answer.status == 401 || answer.status == 403 || answer.status == 412;
        if (!*bodyStarted || refused)
            return fail(*upload->promise, answer);
        discardUpload(upload, WebDavError(answer.kind, answer.error, answer.status));
    });
}

void DavConnection::checkUpload(std::shared_ptr<Upload> upload)
{
    // A server may take a body shorter than its length for a whole file:
    // the size it holds is asked before the file takes its name.
    auto size = std::make_shared<Request>();
    size->method = "PROPFIND";
    size->path = upload->tempPath;
    size->headers = {{"depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}};
    size->body = kSizeBody;
    size->accepted = {207};
    size->token = upload->token;
    send(size, [this, upload](Answer answer) {
        if (!answer.error.isEmpty())
            return discardUpload(upload, WebDavError(answer.kind, answer.error, answer.status));
        const qint64 held = contentLengthIn(answer.body);
        if (held >= 0 && held != upload->size) {
            return discardUpload(
                upload,
                WebDavError(ErrorKind::closedEarly,
                            QStringLiteral("The server holds %1 of the %2 bytes sent").arg(held).arg(upload->size)));
        }
        // The name was free before the upload; MOVE never replaces what took
        // it since.
        auto move = std::make_shared<Request>();
        move->method = "MOVE";
        move->path = upload->tempPath;
        move->headers = {{"destination", urlOf(upload->remotePath).toEncoded()}, {"overwrite", "F"}};
        move->accepted = {201, 204};
        move->token = upload->token;
        send(move, [this, upload](Answer answer) {
            if (answer.error.isEmpty())
                return upload->promise->finish();
            if (answer.status != 412)
                return discardUpload(upload, WebDavError(answer.kind, answer.error, answer.status));
            isFileThen(upload->remotePath,
                       [this, upload](bool file) { discardUpload(upload, nameTaken(upload->remotePath, 412, !file)); });
        });
    });
}

void DavConnection::discardUpload(std::shared_ptr<Upload> upload, WebDavError error)
{
    // A server that stopped moving bytes gets one try: its failure is not
    // held back for more of its time-outs.
    const bool stopped = error.errorKind() == ErrorKind::noProgress || error.errorKind() == ErrorKind::noAnswer;
    removeLeftover(upload->tempPath, 0, stopped ? 1 : kLeftoverTries, [this, upload, error](Answer deleted) mutable {
        if (deleted.error.isEmpty())
            return fail(*upload->promise, error);
        if (deleted.status == 0) {
            // no answer: it may be there
            error.setLeftover(upload->tempPath);
            return fail(*upload->promise, error);
        }
        // The server would not delete it: whether there is anything to
        // delete, it says too (a server that drops a broken-off body leaves none).
        auto exists = existsRequest(upload->tempPath);
        exists->accepted = {207, 404};
        send(exists, [upload, error](Answer there) mutable {
            if (!there.error.isEmpty() || there.status != 404)
                error.setLeftover(upload->tempPath);
            fail(*upload->promise, error);
        });
    });
}

QFuture<void> DavConnection::download(const QString &remotePath, DavSink sink, DavProgress progress,
                                      std::shared_ptr<DavCancelToken> token)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto options = optionsRequest(remotePath, token);
    send(options, [this, promise, remotePath, sink, progress, token](Answer answer) {
        if (!answer.error.isEmpty())
            return fail(*promise, answer);
        auto get = std::make_shared<Request>();
        get->method = "GET";
        get->path = remotePath;
        get->accepted = {200};
        get->sink = sink;
        get->progress = progress;
        get->token = token;
        get->stallKind = ErrorKind::noProgress;
        send(get, [promise](Answer answer) {
            // the file's body had begun and its connection ended before it
            // did: the file is not whole
            if (answer.status == 200 && answer.kind == ErrorKind::reset)
                answer.kind = ErrorKind::closedEarly;
            if (!answer.error.isEmpty())
                return fail(*promise, answer);
            promise->finish();
        });
    });
    return promise->future();
}

} // namespace kvr
