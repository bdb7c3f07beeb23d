#pragma once

#include <QIODevice>
#include <QList>

namespace kvr {

// A request body that Qt's HTTP layer can send only once. When a
// connection drops before the answer, Qt sends the request again by itself,
// rewinding its body; this body cannot be rewound once any of it was read,
// so such a request fails (QNetworkReply::ContentReSendError) and its caller
// decides. The body is its parts one after another (texts and files, read a
// piece at a time). Give the request its Content-Length and
// DoNotBufferUploadDataAttribute, or Qt buffers the body and rewinds its copy.
class SendOnceBody : public QIODevice {
    Q_OBJECT
public:
    // Takes the parts over; each is open for reading. Opens itself.
    explicit SendOnceBody(QList<QIODevice *> parts, QObject *parent = nullptr);
    explicit SendOnceBody(const QByteArray &bytes, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // Only to where the body already is, once a byte of it was read.
    bool seek(qint64 pos) override;
    // Bytes handed to the network so far.
    qint64 bytesRead() const { return m_read; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QList<QIODevice *> m_parts;
    qsizetype m_current = 0;
    qint64 m_size = 0;
    qint64 m_read = 0;
};

} // namespace kvr
