/*
 * Turns a server's 401 challenges into the Authorization header of the requests that follow.
 * DavConnection asks authorization() for a header before each send to the drive's own origin,
 * hands the challenges of a 401 to takeChallenge() and sends again when that answers true. The
 * challenge kept, its nonce count and the note that Basic was sent link the two calls, and they
 * end the repeating once credentials are refused.
 */
#include "drive/webdav/dav_auth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace kvr {

namespace {

QByteArray hashHex(const QByteArray &algorithm, const QByteArray &text)
{
    // Expects a lower-case name; "sha-256-sess" matches by its prefix too, and any other name
    // falls to MD5.
    const auto kind = algorithm.startsWith("sha-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    return QCryptographicHash::hash(text, kind).toHex();
}

QByteArray quoted(const QByteArray &value)
{
    QByteArray out = value;
    // Backslashes go first, or those added before quotes would be doubled: a"b becomes a\"b.
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

} // namespace

// Quoted values may hold commas: realm="a, b", qop=auth gives realm as a, b and qop as auth. Names
// are lower-cased, and a repeated name keeps its last value.
QMap<QByteArray, QByteArray> DavAuth::parseParams(const QByteArray &text)
{
    QMap<QByteArray, QByteArray> params;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ',' || text[i] == '\t'))
            ++i;
        const int nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',')
            ++i;
        const QByteArray name = text.mid(nameStart, i - nameStart).trimmed().toLower();
        // A word without "=" is dropped; the next pass skips the comma it stopped at.
        if (i >= n || text[i] != '=') {
            continue;
        }
        ++i; // '='
        QByteArray value;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n)
                    ++i;
                value += text[i++];
            }
            ++i; // closing quote
        } else {
            const int start = i;
            while (i < n && text[i] != ',')
                ++i;
            value = text.mid(start, i - start).trimmed();
        }
        if (!name.isEmpty())
            params.insert(name, value);
    }
    return params;
}

bool DavAuth::takeChallenge(const QList<QByteArray> &challenges)
{
    // Digest is looked for in the whole list first, so it wins over Basic whatever their order.
    for (const QByteArray &challenge : challenges) {
        const QByteArray lower = challenge.trimmed().toLower();
        if (!lower.contains("digest"))
            continue;
        const int at = lower.indexOf("digest");
        // Cut from the original text, since the nonce and realm must keep their case; the 6 is the
        // length of "digest".
        auto params = parseParams(challenge.trimmed().mid(at + 6));
        const bool stale = params.value("stale").toLower() == "true";
        if (!m_digest.isEmpty() && !stale)
            return false; // our answer to this challenge was refused
        m_digest = std::move(params);
        // The count belongs to one nonce, so a new challenge starts it again.
        m_nonceCount = 0;
        m_scheme = DavAuthType::digest;
        return true;
    }
    for (const QByteArray &challenge : challenges) {
        if (!challenge.toLower().contains("basic"))
            continue;
        if (m_sentBasic)
            return false;
        m_scheme = DavAuthType::basic;
        return true;
    }
    return false;
}

QByteArray DavAuth::authorization(const QByteArray &method, const QByteArray &uri)
{
    if (m_scheme == DavAuthType::basic) {
        m_sentBasic = true;
        return "Basic " + (m_user + ':' + m_password).toUtf8().toBase64();
    }
    if (m_scheme != DavAuthType::digest || m_digest.isEmpty())
        return {};
    const QByteArray algorithm = m_digest.value("algorithm", "MD5").toLower();
    const QByteArray realm = m_digest.value("realm");
    const QByteArray nonce = m_digest.value("nonce");
    const QByteArray user = m_user.toUtf8();
    const QByteArray cnonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    QByteArray ha1 = hashHex(algorithm, user + ':' + realm + ':' + m_password.toUtf8());
    if (algorithm.endsWith("-sess"))
        ha1 = hashHex(algorithm, ha1 + ':' + nonce + ':' + cnonce);
    // The hash covers method and target, so a header fits only the request it was built for.
    const QByteArray ha2 = hashHex(algorithm, method + ':' + uri);
    const QList<QByteArray> qops = m_digest.value("qop").split(',');
    bool auth = false;
    for (const QByteArray &q : qops)
        auth = auth || q.trimmed().toLower() == "auth";
    QByteArray header = "Digest username=" + quoted(user) + ", realm=" + quoted(realm) + ", nonce=" + quoted(nonce) +
        ", uri=" + quoted(uri) + ", algorithm=" + m_digest.value("algorithm", "MD5");
    if (auth) {
        // Raised before use, as eight hex digits: the first request sends 00000001, the tenth
        // 0000000a.
        const QByteArray nc = QByteArray::number(++m_nonceCount, 16).rightJustified(8, '0');
        const QByteArray response = hashHex(algorithm, ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
        header += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce) + ", response=" + quoted(response);
    } else {
        header += ", response=" + quoted(hashHex(algorithm, ha1 + ':' + nonce + ':' + ha2));
    }
    if (m_digest.contains("opaque"))
        header += ", opaque=" + quoted(m_digest.value("opaque"));
    return header;
}

} // namespace kvr
