/*
 * Pins the exact output and the failure behaviour of the MD5, AES, Fernet and conversation key
 * helpers, so that a change of format shows up as a failed comparison. Fixed inputs are compared
 * with known texts, while round trips cover the tokens that differ on each call. Failures are read
 * through cryptoErrorOf(), which turns a thrown CryptoError into its message. The keys in
 * CryptoKeys are shared by the whole process, so a test that may change them first creates a
 * KeysGuard, and later tests find the defaults again.
 */
#include "core/crypto/aes_utils.h"
#include "core/crypto/crypto_error.h"
#include "core/crypto/crypto_keys.h"
#include "core/crypto/encrypt_utils.h"
#include "core/crypto/md5_utils.h"
#include "cloud/im/im_utils.h"

#include <QDateTime>
#include <QTest>
#include <QtEndian>

using namespace kvr;

namespace {

// Both key texts are 32 ASCII letters and digits, the only form the key checks accept. They differ
// from each other, so a mix-up of the two keys cannot go unnoticed.
const QString kAesKey = QStringLiteral("qhdTestAesKey0123456789abcdefghi");
const QString kFernetKey = QStringLiteral("qhdTestFernetKey0123456789abcdef");

QByteArray fromHex(const char *hex) { return QByteArray::fromHex(hex); }

// Runs the call and answers the message of the CryptoError it throws, or an
// empty text when it throws nothing.
template <class F>
QString cryptoErrorOf(F &&call)
{
    // Only CryptoError is caught. Since a call that throws nothing gives an empty text, comparing
    // with a non-empty message also proves that something was thrown.
    try {
        call();
    } catch (const CryptoError &e) {
        return e.message();
    }
    return {};
}

// Restores the process-wide keys after a test changed them.
struct KeysGuard {
    // A failed QCOMPARE returns from the test function at once, so the restore sits in a
    // destructor, which runs on that path too.
    ~KeysGuard()
    {
        CryptoKeys::setApiAesKey(CryptoKeys::defaultApiAesKey());
        CryptoKeys::setPanPassKey(CryptoKeys::defaultPanPassKey());
    }
};

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus _data first
// to get its rows.
class TestCrypto : public QObject {
    Q_OBJECT

private slots:
    void md5_data()
    {
        // The row values must follow the order of these columns. A plain C string is stored as a
        // QString, so it fits a QString column.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // RFC 1321, appendix A.5.
        QTest::newRow("empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << "a"
                           << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << "abc"
                             << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << "message digest"
                                        << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz"
                                  << "c3fcd3d76192e4007dfb496cca67e13b";
        QTest::newRow("alphanumeric") << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                      << "d174ab98d277d9f5a5611c2c9f419d9f";
        QTest::newRow("digits") << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                                << "57edf4a22be3c955ac49da2e2107b67a";
        // This row pins the encoding: the three characters are 9 bytes in UTF-8 but 6 in UTF-16,
        // which would give another digest.
        QTest::newRow("utf-8") << QStringLiteral("青禾渡") << "30eecb1b386966bf64b8c2823ae54cfb";
    }
    void md5()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(Md5Utils::generateMd5(text), digest);
    }

    void aesKnownAnswers()
    {
        // AES-256-CBC, SP 800-38A F.2.5 first block (the padding block follows).
        const AesCbcEncrypter nist(fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
                                   fromHex("000102030405060708090a0b0c0d0e0f"));
        const QByteArray cipher = nist.encrypt(fromHex("6bc1bee22e409f96e93d7e117393172a"));
        // The input fills one 16-byte block exactly, so padding adds a whole second block: 16 + 16
        // = 32. The published vector has no padding, hence only the first 16 bytes are compared
        // with it.
        QCOMPARE(cipher.size(), 32);
        QCOMPARE(cipher.left(16).toHex(), QByteArray("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));

        // The key text is the key; its first 16 characters are the vector.
        QCOMPARE(AesUtils::encrypt(QStringLiteral("{\"hello\":\"世界\"}"), kAesKey),
                 QStringLiteral("2bgLcbZDSrIKtip3efbnPmAjgyV/5lctKf+SuKJOMc0="));
        // An empty text still yields one padding block. Its 16 bytes become 24 Base64 characters,
        // as each started group of 3 bytes takes 4.
        const QString empty = AesUtils::encrypt(QString(), kAesKey);
        QCOMPARE(empty, QStringLiteral("nghRX5H5bZVvjEJDXlBgHQ=="));
        QCOMPARE(empty.size(), 24);
        // The vector comes from the key and not from chance, so equal texts under one key give
        // equal results. Fernet tokens behave the other way, see fernetRoundTrip().
        QCOMPARE(AesUtils::encrypt(QStringLiteral("same"), kAesKey),
                 AesUtils::encrypt(QStringLiteral("same"), kAesKey));
    }

    void keysComeFromTheHolder()
    {
        KeysGuard guard;
        // These comparisons hold only while no earlier test has left its own keys behind, which is
        // why KeysGuard matters.
        QCOMPARE(CryptoKeys::apiAesKey(), QStringLiteral(KVR_DEFAULT_API_AES_KEY));
        QCOMPARE(CryptoKeys::panPassKey(), QStringLiteral(KVR_DEFAULT_PAN_PASS_KEY));
        // The call without a key must use the key held by CryptoKeys.
        QCOMPARE(AesUtils::encrypt(QStringLiteral("x")),
                 AesUtils::encrypt(QStringLiteral("x"), CryptoKeys::apiAesKey()));

        // A new key must work from the next call on. The expected text below is the one
        // aesKnownAnswers() gets by passing kAesKey itself.
        CryptoKeys::setApiAesKey(kAesKey);
        CryptoKeys::setPanPassKey(kFernetKey);
        QCOMPARE(AesUtils::encrypt(QString()), QStringLiteral("nghRX5H5bZVvjEJDXlBgHQ=="));
        const QString token = EncryptUtils::encrypt(QStringLiteral("pw"));
        QCOMPARE(EncryptUtils::decrypt(token, kFernetKey), QStringLiteral("pw"));
        // A token made under the changed key must not open with the default one. A wrong key gives
        // the same message as a damaged token.
        QCOMPARE(cryptoErrorOf([&] { EncryptUtils::decrypt(token, CryptoKeys::defaultPanPassKey()); }),
                 QStringLiteral("Invalid token"));
    }

    void malformedKeysAreRefused_data()
    {
        // Each row breaks the rule in one way. The last two have the right length of 32 UTF-16
        // units, so a length check alone would let them through, and the final character of the
        // last row is a letter, though not an ASCII one.
        QTest::addColumn<QString>("key");
        QTest::newRow("short") << "abc";
        QTest::newRow("33 characters") << "qhdTestAesKey0123456789abcdefghij";
        QTest::newRow("symbol") << "qhdTestAesKey0123456789abcdefgh!";
        QTest::newRow("non-ascii") << QStringLiteral("qhdTestAesKey0123456789abcdefgh青");
    }
    void malformedKeysAreRefused()
    {
        // Needed in case a setter accepts a bad key, which would otherwise stay in force for the
        // tests that follow.
        KeysGuard guard;
        QFETCH(QString, key);
        const QString message = QStringLiteral("A key text must be 32 ASCII letters and digits");
        QCOMPARE(cryptoErrorOf([&] { CryptoKeys::setApiAesKey(key); }), message);
        QCOMPARE(cryptoErrorOf([&] { CryptoKeys::setPanPassKey(key); }), message);
        QCOMPARE(cryptoErrorOf([&] { AesUtils::encrypt(QStringLiteral("x"), key); }), message);
        QCOMPARE(cryptoErrorOf([&] { EncryptUtils::encrypt(QStringLiteral("x"), key); }), message);
        // A refused key must leave the previous one in place, so the check has to come before the
        // assignment.
        QCOMPARE(CryptoKeys::apiAesKey(), CryptoKeys::defaultApiAesKey());
    }

    void fernetMatchesTheReferenceToken()
    {
        // Made with a reference Fernet library from the derived key
        // ("cWhkVGVzdEZlcm5ldEtleTAxMjM0NTY3"), time 1700000000 and vector
        // 00..0f, then rewritten in standard Base64.
        const QString reference = QStringLiteral("gAAAAABlU/EAAAECAwQFBgcICQoLDA0OD6cwXkXyfWLs4d5YdY6zXNRvPOi2he/"
                                                 "6G5mQz7SNND3ozACme+vWn6gqkLk3vtqidXdNPVNQ5aYu5UQc4XLD0dA=");
        const QString plain = QStringLiteral("网盘密码 pass");
        // The time and the vector are passed in, as they are the parts that change from call to
        // call. With both fixed, the whole token can be compared byte for byte.
        const QByteArray token = EncryptUtils::getEncrypter(kFernetKey)
                                     .encrypt(plain.toUtf8(), 1700000000, fromHex("000102030405060708090a0b0c0d0e0f"));
        QCOMPARE(QString::fromLatin1(token.toBase64()), reference);
        // An old token stays valid: there is no maximum age.
        QCOMPARE(EncryptUtils::decrypt(reference, kFernetKey), plain);
    }

    void fernetRoundTrip()
    {
        const QString plain = QStringLiteral("p@ss 密码 ✓");
        const QString a = EncryptUtils::encrypt(plain, kFernetKey);
        const QString b = EncryptUtils::encrypt(plain, kFernetKey);
        // Equal text and key must still give different tokens. Both calls usually fall in the same
        // second, so the time stamp alone would not set them apart.
        QVERIFY(a != b);
        QCOMPARE(EncryptUtils::decrypt(a, kFernetKey), plain);
        QCOMPARE(EncryptUtils::decrypt(b, kFernetKey), plain);
        // QString compares null and empty as equal, so this shows that an empty password survives,
        // not which of the two comes back.
        QCOMPARE(EncryptUtils::decrypt(EncryptUtils::encrypt(QString(), kFernetKey), kFernetKey), QString());
        // Standard alphabet with padding, not the URL-safe one.
        QVERIFY(QByteArray::fromBase64Encoding(a.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
        QVERIFY(!a.contains(QLatin1Char('-')) && !a.contains(QLatin1Char('_')));
        // The text is 15 bytes in UTF-8 and is padded to 16, so the token has 1 + 8 + 16 + 16 + 32
        // = 73 bytes. That is one more than a multiple of 3, so the Base64 text must end in
        // padding.
        QVERIFY(a.endsWith(QLatin1Char('=')));
        // The time stamp is now.
        const QByteArray raw = QByteArray::fromBase64(a.toLatin1());
        // The stamp is a big-endian 64-bit count of seconds right after the version byte. Two
        // seconds of slack cover the time between encrypting and checking.
        const qint64 stamp = qFromBigEndian<qint64>(raw.constData() + 1);
        QVERIFY(qAbs(stamp - QDateTime::currentSecsSinceEpoch()) <= 2);
    }

    void fernetTimeStampSkew()
    {
        const FernetEncrypter fernet = EncryptUtils::getEncrypter(kFernetKey);
        const QByteArray iv(16, 'i');
        // The current time is an argument of decrypt() here, so the limit can be tested to the
        // second: 60 seconds ahead passes, 61 does not, and a stamp of 0 is still accepted.
        const qint64 now = 1800000000;
        QCOMPARE(fernet.decrypt(fernet.encrypt("ok", now + 60, iv), now), QByteArray("ok"));
        QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(fernet.encrypt("no", now + 61, iv), now); }),
                 QStringLiteral("Invalid token"));
        QCOMPARE(fernet.decrypt(fernet.encrypt("old", 0, iv), now), QByteArray("old"));

        // Through the text form, against the real clock.
        const QByteArray ahead = fernet.encrypt("later", QDateTime::currentSecsSinceEpoch() + 3600, iv);
        QCOMPARE(cryptoErrorOf([&] { EncryptUtils::decrypt(QString::fromLatin1(ahead.toBase64()), kFernetKey); }),
                 QStringLiteral("Invalid token"));
    }

    void fernetRefusesAlteredTokens()
    {
        const FernetEncrypter fernet = EncryptUtils::getEncrypter(kFernetKey);
        const qint64 now = 1800000000;
        const QByteArray token = fernet.encrypt("secret password", now, QByteArray(16, 'v'));
        // Version, time stamp, vector, one cipher block for the 15-byte text, and signature.
        QCOMPARE(token.size(), 1 + 8 + 16 + 16 + 32);
        // Flipping one bit in each byte in turn touches every part of the token, the signature
        // included. No position may be left unprotected.
        for (qsizetype i = 0; i < token.size(); ++i) {
            QByteArray altered = token;
            // The exclusive or works on int, so the result is cast back to char.
            altered[i] = char(altered[i] ^ 0x01);
            QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(altered, now); }), QStringLiteral("Invalid token"));
        }
        QByteArray version = token;
        version[0] = char(0x81);
        QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(version, now); }), QStringLiteral("Invalid token"));
        QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(token.left(token.size() - 1), now); }),
                 QStringLiteral("Invalid token"));
        QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(QByteArray(), now); }), QStringLiteral("Invalid token"));
        // Nine bytes hold just the version and the time stamp, so a reader must check the length
        // before it reaches for the vector or the signature.
        QCOMPARE(cryptoErrorOf([&] { fernet.decrypt(token.left(9), now); }), QStringLiteral("Invalid token"));

        // Correctly signed, but the plain block inside has no valid padding
        // (made with a reference HMAC and AES implementation).
        const QString badPadding = QStringLiteral(
            "gAAAAABlU/EAAAAAAAAAAAAAAAAAAAAAAIoww3CvnUL7/f47MxsrcE208G53U2mJpD+18Ymqi6rX3C7+vIsAEKPBYTrL5SpQCA==");
        QCOMPARE(cryptoErrorOf([&] { EncryptUtils::decrypt(badPadding, kFernetKey); }),
                 QStringLiteral("Invalid token"));
        // The untouched token still opens, so the refusals above come from the alterations and not
        // from the key or the time.
        QCOMPARE(fernet.decrypt(token, now), QByteArray("secret password"));
    }

    void malformedBase64IsRefused_data()
    {
        // The URL-safe row has a valid length and fails only by its "-" and "_". The last row
        // decodes well, but its 11 bytes are fewer than the 57 that version, stamp, vector and
        // signature take.
        QTest::addColumn<QString>("text");
        QTest::newRow("symbols") << "!!!not base64!!!";
        QTest::newRow("url-safe alphabet") << "gAAAAABl-_EA";
        QTest::newRow("non-latin") << QStringLiteral("令牌");
        QTest::newRow("empty") << "";
        QTest::newRow("valid base64, not a token") << QString::fromLatin1(QByteArray("hello world").toBase64());
    }
    void malformedBase64IsRefused()
    {
        QFETCH(QString, text);
        // Text that fails to decode gives the same message as a bad signature, so callers have one
        // case to handle.
        QCOMPARE(cryptoErrorOf([&] { EncryptUtils::decrypt(text, kFernetKey); }), QStringLiteral("Invalid token"));
    }

    void conversationKey()
    {
        // "all" on either side is returned as it stands, without hashing, so everyone shares that
        // one conversation.
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("all"), QStringLiteral("sp_1")),
                 QStringLiteral("all"));
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("sp_1"), QStringLiteral("all")),
                 QStringLiteral("all"));
        // md5("sp_1|sp_2") and md5("B|a"): upper case sorts first by code unit.
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("sp_2"), QStringLiteral("sp_1")),
                 QStringLiteral("efefeb70918caf92dfa529fc5964a75f"));
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("sp_1"), QStringLiteral("sp_2")),
                 QStringLiteral("efefeb70918caf92dfa529fc5964a75f"));
        // Both orders must give one key, or the two ends of a chat would use different ones. A
        // sort that ignores case would join "a|B" and change the digest.
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("a"), QStringLiteral("B")),
                 QStringLiteral("df14437ead41529a2417c53a80142f4c"));
        QCOMPARE(ImUtils::generateConversationKey(QStringLiteral("B"), QStringLiteral("a")),
                 QStringLiteral("df14437ead41529a2417c53a80142f4c"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCrypto)
#include "test_crypto.moc"
