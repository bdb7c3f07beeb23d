#include "model/record/record.h"

#include <QtTest>

using namespace kvr;

namespace {
enum class Shade { light, dark };
KVR_ENUM(Shade, light, dark)

struct Inner {
    QString name;
    bool operator==(const Inner &) const = default;
};
KVR_RECORD(Inner, (name))

struct Sample {
    QString text;
    qint64 number = 0;
    bool flag = false;
    Shade shade = Shade::light;
    std::optional<QString> maybe;
    QList<QString> list;
    std::optional<Inner> inner;
    bool operator==(const Sample &) const = default;
};
KVR_RECORD(Sample, (text, number, flag, shade, maybe, list, inner))
} // namespace

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void roundTripAndPrintedForm()
    {
        const Sample s{QStringLiteral("a"),       42, true, Shade::dark, std::nullopt, {QStringLiteral("x")},
                       Inner{QStringLiteral("i")}};
        const QByteArray json = toJsonText(s);
        QCOMPARE(
            json,
            QByteArray(
                R"({"text":"a","number":42,"flag":true,"shade":"dark","maybe":null,"list":["x"],"inner":{"name":"i"}})"));
        QVERIFY(fromJsonText<Sample>(json) == s);
        QCOMPARE(
            toString(s),
            QStringLiteral(
                "Sample(text: a, number: 42, flag: true, shade: dark, maybe: null, list: [x], inner: Inner(name: i))"));
        Sample copy = s;
        QCOMPARE(qHash(copy), qHash(s));
        copy.maybe = QStringLiteral("m");
        QVERIFY(copy != s);
    }

    void malformedInput_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        const QByteArray rest = R"("number":1,"flag":true,"shade":"light","list":[])";
        QTest::newRow("not json") << QByteArray("{") << "malformed JSON";
        QTest::newRow("not an object") << QByteArray("[1]") << "expected an object";
        QTest::newRow("missing key") << "{" + rest + "}"
                                     << "missing key \"text\"";
        QTest::newRow("wrong type") << R"({"text":5,)" + rest + "}"
                                    << "key \"text\": expected a string";
        QTest::newRow("unknown enum") << QByteArray(R"({"text":"t","number":1,"flag":true,"shade":"purple","list":[]})")
                                      << "unknown value \"purple\"";
    }
    void malformedInput()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            fromJsonText<Sample>(json);
            QFAIL("no error");
        } catch (const JsonError &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
    }

    // Every integer field of every record reads by one rule.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("asInt64"); // read into a qint64 field
        QTest::addColumn<bool>("asInt");   // read into an int field
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << QByteArray("0") << true << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-17") << true << true << qint64(-17);
        QTest::newRow("written with a zero fraction") << QByteArray("3.0") << true << true << qint64(3);
        QTest::newRow("exponent") << QByteArray("1e3") << true << true << qint64(1000);
        QTest::newRow("fraction") << QByteArray("1.5") << false << false << qint64(0);
        QTest::newRow("small fraction") << QByteArray("-0.25") << false << false << qint64(0);
        QTest::newRow("int max") << QByteArray("2147483647") << true << true << qint64(2147483647);
        QTest::newRow("over int") << QByteArray("2147483648") << true << false << qint64(2147483648);
        QTest::newRow("under int") << QByteArray("-2147483649") << true << false << qint64(-2147483649);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << true << false << qint64(9007199254740992);
        QTest::newRow("past 2^53") << QByteArray("9007199254740994") << false << false << qint64(0);
        QTest::newRow("1e300") << QByteArray("1e300") << false << false << qint64(0);
        QTest::newRow("text") << QByteArray(R"("5")") << false << false << qint64(0);
        QTest::newRow("true") << QByteArray("true") << false << false << qint64(0);
        QTest::newRow("array") << QByteArray("[5]") << false << false << qint64(0);
    }
    void integers()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, asInt64);
        QFETCH(bool, asInt);
        QFETCH(qint64, value);
        const QJsonValue json = QJsonDocument::fromJson("[" + number + "]").array().at(0);
        QVERIFY(!json.isUndefined());
        const auto read = [&](auto &out, bool accepted) {
            try {
                fromJsonValue(json, out);
                QVERIFY2(accepted, "accepted");
                QCOMPARE(qint64(out), value);
            } catch (const JsonError &e) {
                QVERIFY2(!accepted, qPrintable(e.message()));
                QCOMPARE(e.message(), QStringLiteral("expected an integer"));
            }
        };
        qint64 wide = 0;
        read(wide, asInt64);
        int narrow = 0;
        read(narrow, asInt);
        // In a record, with the key named.
        const QByteArray record = R"({"text":"t","number":)" + number + R"(,"flag":true,"shade":"light","list":[]})";
        if (asInt64) {
            QCOMPARE(fromJsonText<Sample>(record).number, value);
        } else {
            try {
                fromJsonText<Sample>(record);
                QFAIL("no error");
            } catch (const JsonError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("key \"number\": expected an integer")),
                         qPrintable(e.message()));
            }
        }
    }

    void optionalFieldsMayBeAbsent()
    {
        const auto s = fromJsonText<Sample>(R"({"text":"t","number":1,"flag":false,"shade":"light","list":[]})");
        QVERIFY(!s.maybe && !s.inner);
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
