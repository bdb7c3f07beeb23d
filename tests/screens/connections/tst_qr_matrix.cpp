// The device QR code's symbol (read back from its format information) and the
// manual-connect dialog's address prefill.

#include "home/connections/input_connect_form.h"
#include "home/connections/qr_matrix.h"

#include <QTest>

using namespace kvr;

namespace {

// The 15 format bits of one of the two copies, most significant first.
int formatBits(const QrMatrix &m, bool secondCopy)
{
    int bits = 0;
    auto take = [&](int x, int y) { bits = (bits << 1) | (m.dark(x, y) ? 1 : 0); };
    if (!secondCopy) {
        for (int x = 0; x < 6; ++x)
            take(x, 8);
        take(7, 8);
        take(8, 8);
        take(8, 7);
        for (int y = 5; y >= 0; --y)
            take(8, y);
    } else {
        for (int y = m.size - 1; y >= m.size - 7; --y)
            take(8, y);
        for (int x = m.size - 8; x < m.size; ++x)
            take(x, 8);
    }
    return bits;
}

// The BCH(15,5) code word of five format data bits, before masking.
int bchFormat(int data)
{
    int value = data << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if (value & (1 << bit))
            value ^= 0x537 << (bit - 10);
    }
    return (data << 10) | value;
}

} // namespace

class QrMatrixTest : public QObject {
    Q_OBJECT

private slots:
    void symbolIsLevelQ_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("short") << QStringLiteral("kvr");
        QTest::newRow("connect payload") << QStringLiteral(
            R"({"https":false,"ip":"192.168.1.23","ips":["192.168.1.23","10.0.0.7"],)"
            R"("port":53317,"source":"kvr","type":"qr-connect","version":"2.0"})");
        QTest::newRow("non-latin") << QStringLiteral("青禾渡 192.168.1.23");
    }
    void symbolIsLevelQ()
    {
        QFETCH(QString, payload);
        const QrMatrix m = encodeQrLevelQ(payload);
        QVERIFY(m.size >= 21);
        QCOMPARE((m.size - 17) % 4, 0);
        QCOMPARE(m.modules.size(), qsizetype(m.size) * m.size);
        // Both copies of the format information agree and are valid code words.
        const int first = formatBits(m, false) ^ 0x5412;
        QCOMPARE(formatBits(m, true) ^ 0x5412, first);
        const int data = first >> 10;
        QCOMPARE(bchFormat(data), first);
        // Error-correction indicator 0b11 is level Q.
        QCOMPARE(data >> 3, 0b11);
        // The finder pattern's dark corner and light separator.
        QVERIFY(m.dark(0, 0) && m.dark(6, 6) && !m.dark(7, 7));
    }

    void longerPayloadNeedsALargerSymbol()
    {
        const QrMatrix small = encodeQrLevelQ(QStringLiteral("kvr"));
        const QrMatrix large = encodeQrLevelQ(QString(200, QLatin1Char('x')));
        QVERIFY(large.size > small.size);
    }

    void tooLongPayloadIsAnError()
    {
        // Level Q holds at most 1663 bytes in the largest symbol.
        QVERIFY_THROWS_EXCEPTION(QrError, encodeQrLevelQ(QString(4000, QLatin1Char('x'))));
    }

    void ipPrefix_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("address") << "192.168.1.23"
                                 << "192.168.1.";
        QTest::newRow("no address") << "-"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("trailing dot") << "10.0."
                                      << "10.0.";
    }
    void ipPrefix()
    {
        QFETCH(QString, ip);
        QFETCH(QString, prefix);
        QCOMPARE(InputConnectForm::ipPrefix(ip), prefix);
    }
};

QTEST_MAIN(QrMatrixTest)
#include "tst_qr_matrix.moc"
