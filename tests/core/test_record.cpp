#include "core/record/record.h"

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
        const Sample s{QStringLiteral("a"), 42, true, Shade::dark, std::nullopt, {QStringLiteral("x")}, Inner{QStringLiteral("i")}};
        const QByteArray json = toJsonText(s);
        QCOMPARE(json, QByteArray(R"({"flag":true,"inner":{"name":"i"},"list":["x"],"maybe":null,"number":42,"shade":"dark","text":"a"})"));
        QVERIFY(fromJsonText<Sample>(json) == s);
        QCOMPARE(toString(s), QStringLiteral("Sample(text: a, number: 42, flag: true, shade: dark, maybe: null, list: [x], inner: Inner(name: i))"));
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
        QTest::newRow("missing key") << "{" + rest + "}" << "missing key \"text\"";
        QTest::newRow("wrong type") << R"({"text":5,)" + rest + "}" << "key \"text\": expected a string";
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

    void optionalFieldsMayBeAbsent()
    {
        const auto s = fromJsonText<Sample>(R"({"text":"t","number":1,"flag":false,"shade":"light","list":[]})");
        QVERIFY(!s.maybe && !s.inner);
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
