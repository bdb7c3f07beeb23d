// The other device of the offer memory test: on its test host it makes
// offers to the program under test, sends their files, cancels them or
// breaks off as a sender does, on command (stdin, one command a line), and
// answers each command with one line, "ok [...]" or "error <why>".
//
//   offer_peer <address> <port>
//
// Commands:
//   ready <ms>                 waits until the program answers "info"
//   offer <round> files|text   sends an offer of two small files, or of one
//                              text, and answers once it is sent; while the
//                              program still ends the last session (409), it
//                              is sent again
//   answer                     the offer's answer: "ok <status>"
//   upload <n>                 sends the n-th accepted file whole: "ok <status>"
//   cut <n> <bytes>            sends the n-th accepted file's header and that
//                              many bytes of its body, then hangs up
//   cancel                     cancels the offer: "ok <status>"
//   quit

#include "support/peer_program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

using kvr::test::say;

namespace {

constexpr int kWaitMs = 30000;
constexpr qint64 kFileSize = 3000;

// One request on a connection of its own; the program closes it after the
// answer.
class Exchange {
public:
    Exchange(const QString &host, quint16 port, const QByteArray &method, const QByteArray &target,
             const QByteArray &body, qint64 announcedLength = -1)
    {
        m_socket.connectToHost(host, port);
        QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host.toUtf8() +
            "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(announcedLength < 0 ? body.size() : announcedLength) + "\r\n\r\n";
        m_socket.write(head + body);
    }

    // Waits until everything is written; false when the connection failed.
    bool sent()
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState && !m_socket.waitForConnected(kWaitMs))
            return false;
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(kWaitMs))
                return false;
        return true;
    }

    // The answer's status and body; status 0 when none came.
    int status() { return poll(kWaitMs) ? m_status : 0; }
    QByteArray body() { return poll(kWaitMs) ? m_body : QByteArray(); }

    void hangUp() { m_socket.abort(); }

private:
    // Reads until the answer is whole (true), the connection ends or the
    // time is up.
    bool poll(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_status == 0) {
            m_data += m_socket.readAll();
            const qsizetype end = m_data.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = m_data.left(end);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (m_data.size() - end - 4 >= length) {
                    m_status = head.mid(9, 3).toInt();
                    m_body = m_data.mid(end + 4, length);
                    break;
                }
            }
            if (m_socket.state() == QAbstractSocket::UnconnectedState && m_socket.bytesAvailable() == 0)
                return false;
            if (waited.elapsed() > timeoutMs)
                return false;
            m_socket.waitForReadyRead(100);
        }
        return true;
    }

    QTcpSocket m_socket;
    QByteArray m_data;
    int m_status = 0;
    QByteArray m_body;
};

QByteArray offerBody(int round, bool text)
{
    QJsonObject files;
    if (text) {
        files.insert(QStringLiteral("t"),
                     QJsonObject{{"id", "t"},
                                 {"fileName", QStringLiteral("t%1.txt").arg(round)},
                                 {"size", 5},
                                 {"fileType", "text/plain"},
                                 {"preview", QStringLiteral("你好 %1").arg(round)}});
    } else {
        for (const QString id : {QStringLiteral("f1"), QStringLiteral("f2")})
            files.insert(id,
                         QJsonObject{{"id", id},
                                     {"fileName", QStringLiteral("%1-%2.bin").arg(id).arg(round)},
                                     {"size", kFileSize},
                                     {"fileType", "application/octet-stream"}});
    }
    const QJsonObject info{{"alias", "书房电脑"},     {"version", "2.0"},          {"deviceModel", "Linux"},
                           {"deviceType", "desktop"}, {"fingerprint", "FP-OFFER"}, {"port", 53317},
                           {"protocol", "http"},      {"download", false},         {"did", "did-offer-peer"}};
    return QJsonDocument(QJsonObject{{"info", info}, {"files", files}}).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        say(QStringLiteral("error usage: offer_peer <address> <port>"));
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const quint16 port = quint16(QByteArray(argv[2]).toUShort());

    std::unique_ptr<Exchange> pendingOffer;
    QString sessionId;
    QList<std::pair<QString, QString>> tokens; // accepted file id → token

    const auto uploadTarget = [&](int n) -> QByteArray {
        if (n < 0 || n >= tokens.size())
            return {};
        return QStringLiteral("/api/corvane/v2/upload?sessionId=%1&fileId=%2&token=%3")
            .arg(sessionId, tokens[n].first, tokens[n].second)
            .toUtf8();
    };

    kvr::test::readCommandLines(app, [&](const QString &line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("quit"))
            return false;
        if (command == QLatin1String("ready")) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < words.value(1).toInt()) {
                Exchange info(host, port, "GET", "/api/corvane/v2/info", {});
                if (info.sent() && info.status() == 200) {
                    say(QStringLiteral("ok"));
                    return true;
                }
                QThread::msleep(100);
            }
            say(QStringLiteral("error the program does not answer"));
        } else if (command == QLatin1String("offer")) {
            const QByteArray body = offerBody(words.value(1).toInt(), words.value(2) == QLatin1String("text"));
            sessionId.clear();
            tokens.clear();
            // The last session may still be ending: an offer without files
            // is refused at once while it blocks new ones (409), and for
            // having no file once it does not (400).
            QElapsedTimer waited;
            waited.start();
            for (int status = 409; status == 409;) {
                Exchange probe(host, port, "POST", "/api/corvane/v2/prepare-upload", R"({"info":{},"files":{}})");
                status = probe.sent() ? probe.status() : 0;
                if (status == 409 && waited.elapsed() > kWaitMs) {
                    say(QStringLiteral("error still blocked by another session"));
                    return true;
                }
                if (status == 409)
                    QThread::msleep(5);
            }
            pendingOffer = std::make_unique<Exchange>(host, port, "POST", "/api/corvane/v2/prepare-upload", body);
            if (!pendingOffer->sent()) {
                say(QStringLiteral("error the offer could not be sent"));
                return true;
            }
            say(QStringLiteral("ok"));
        } else if (command == QLatin1String("answer")) {
            if (!pendingOffer) {
                say(QStringLiteral("error no offer"));
                return true;
            }
            const int status = pendingOffer->status();
            if (status == 200) {
                const QJsonObject answer = QJsonDocument::fromJson(pendingOffer->body()).object();
                sessionId = answer.value(QStringLiteral("sessionId")).toString();
                const QJsonObject files = answer.value(QStringLiteral("files")).toObject();
                for (auto it = files.begin(); it != files.end(); ++it)
                    tokens.emplace_back(it.key(), it.value().toString());
            }
            say(QStringLiteral("ok %1").arg(status));
        } else if (command == QLatin1String("upload")) {
            const QByteArray target = uploadTarget(words.value(1).toInt());
            if (target.isEmpty()) {
                say(QStringLiteral("error no such file"));
                return true;
            }
            Exchange upload(host, port, "POST", target, QByteArray(kFileSize, 'u'));
            say(QStringLiteral("ok %1").arg(upload.sent() ? upload.status() : 0));
        } else if (command == QLatin1String("cut")) {
            const QByteArray target = uploadTarget(words.value(1).toInt());
            if (target.isEmpty()) {
                say(QStringLiteral("error no such file"));
                return true;
            }
            Exchange upload(host, port, "POST", target, QByteArray(words.value(2).toInt(), 'u'), kFileSize);
            upload.sent();
            upload.hangUp();
            say(QStringLiteral("ok"));
        } else if (command == QLatin1String("cancel")) {
            Exchange cancel(host, port, "POST", "/api/corvane/v2/cancel?sessionId=" + sessionId.toUtf8(), {});
            say(QStringLiteral("ok %1").arg(cancel.sent() ? cancel.status() : 0));
        } else {
            say(QStringLiteral("error unknown command ") + command);
        }
        return true;
    });
    return app.exec();
}
