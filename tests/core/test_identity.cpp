#include "core/identity/device_info.h"
#include "core/identity/security_context.h"
#include "core/identity/security_notifier.h"
#include "core/settings/persistence_service.h"
#include "support/test_env.h"

#include <QSslCertificate>
#include <QtTest>

using namespace kvr;

class TestIdentity : public QObject {
    Q_OBJECT
    StoredSecurityContext m_context;

private slots:
    void initTestCase() { m_context = generateSecurityContext(); }

    void certificateIsSelfSignedForCorvaneUser()
    {
        const auto certs = QSslCertificate::fromData(m_context.certificate.toLatin1(), QSsl::Pem);
        QCOMPARE(certs.size(), 1);
        const QSslCertificate &cert = certs.first();
        QCOMPARE(cert.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Corvane User")});
        QCOMPARE(cert.issuerInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Corvane User")});
        QVERIFY(cert.isSelfSigned());
        QCOMPARE(cert.serialNumber(), QByteArray("01"));
        QCOMPARE(cert.version(), QByteArray("3"));
        QCOMPARE(cert.effectiveDate().daysTo(cert.expiryDate()), 3650);
        QVERIFY(qAbs(cert.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())) < 120);
        QVERIFY(m_context.privateKey.startsWith(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n")));
        QVERIFY(m_context.publicKey.startsWith(QStringLiteral("-----BEGIN RSA PUBLIC KEY-----\n")));
        QVERIFY(m_context.certificate.contains(QStringLiteral("\r\n")));
        QVERIFY(!toString(m_context).contains(QStringLiteral("PRIVATE")));
    }

    void fingerprintIsSha256OfDerInUpperHex()
    {
        const QSslCertificate cert = QSslCertificate::fromData(m_context.certificate.toLatin1(), QSsl::Pem).first();
        const QString expected = QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex().toUpper());
        QCOMPARE(m_context.certificateHash, expected);
        QString lf = m_context.certificate;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(calculateHashOfCertificate(lf), expected);
        QCOMPARE(calculateHashOfCertificate(m_context.certificate), expected);
    }

    void deviceIdIsStableAndSurvivesIdentityReset()
    {
        test::IsolatedHome home;
        PersistenceService::resetForTests();
        auto service = PersistenceService::initialize();
        const QString id = getDeviceId();
        QVERIFY(QRegularExpression(QStringLiteral("^sp_[0-9a-f]{32}$")).match(id).hasMatch());
        Container c({overrideWith(persistenceProvider, service)});
        auto &security = c.read(securityProvider);
        const QString before = security.state().certificateHash;
        security.reset();
        QVERIFY(security.state().certificateHash != before);
        QVERIFY(service->getSecurityContext() == security.state());
        QCOMPARE(getDeviceId(), id);
        PersistenceService::resetForTests();
        PersistenceService::initialize();
        QCOMPARE(getDeviceId(), id);
        PersistenceService::resetForTests();
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "test_identity.moc"
