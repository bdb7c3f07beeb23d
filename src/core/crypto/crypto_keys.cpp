/*
 * Keeps two process-wide key texts behind one read-write lock. Getters copy the text under a
 * shared lock, and setters run checkKeyText before they take the exclusive one, so a rejected text
 * throws and leaves the stored key as it was.
 */
#include "core/crypto/crypto_keys.h"

#include "core/crypto/crypto_error.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace kvr {

namespace {

QReadWriteLock g_lock;

// The caller must hold g_lock while it uses the reference. The default is filled in on the first
// call, whether a getter or a setter makes it.
QString &apiAesKeyRef()
{
    static QString key = CryptoKeys::defaultApiAesKey();
    return key;
}

QString &panPassKeyRef()
{
    static QString key = CryptoKeys::defaultPanPassKey();
    return key;
}

} // namespace

QString CryptoKeys::defaultApiAesKey() { return QStringLiteral(KVR_DEFAULT_API_AES_KEY); }

QString CryptoKeys::defaultPanPassKey() { return QStringLiteral(KVR_DEFAULT_PAN_PASS_KEY); }

void CryptoKeys::checkKeyText(const QString &keyText)
{
    bool ok = keyText.size() == 32;
    for (const QChar c : keyText) {
        const char16_t u = c.unicode();
        ok = ok && ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'));
    }
    if (!ok)
        throw CryptoError(QStringLiteral("A key text must be 32 ASCII letters and digits"));
}

QString CryptoKeys::apiAesKey()
{
    QReadLocker lock(&g_lock);
    // The returned copy is made before the lock is released.
    return apiAesKeyRef();
}

void CryptoKeys::setApiAesKey(const QString &keyText)
{
    checkKeyText(keyText);
    QWriteLocker lock(&g_lock);
    apiAesKeyRef() = keyText;
}

QString CryptoKeys::panPassKey()
{
    QReadLocker lock(&g_lock);
    return panPassKeyRef();
}

void CryptoKeys::setPanPassKey(const QString &keySource)
{
    checkKeyText(keySource);
    QWriteLocker lock(&g_lock);
    panPassKeyRef() = keySource;
}

} // namespace kvr
