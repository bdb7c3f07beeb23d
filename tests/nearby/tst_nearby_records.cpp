/*
 * Tests the path a peer's description takes: JSON text is read into a typed record, the record is
 * turned into a Device, and a Device can be written out as JSON or as one of the records again.
 * Text that breaks a record's rules must end in a JsonError instead of a half-filled value. Other
 * tests cover the Device helpers, its Qt properties, the limits on what a peer may send, and the
 * URLs built for the routes. The tests share only the constant JSON texts and the readWrite
 * helper, so each one builds its own records and can run alone.
 */
#include "nearby/api_route.h"
#include "nearby/model/connect_dto.h"
#include "nearby/model/info_dto.h"
#include "nearby/model/info_register_dto.h"
#include "nearby/model/multicast_dto.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/model/peer_device.h"
#include "model/nearby/qr_scan_info.h"
#include "nearby/model/register_dto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSet>
#include <QTest>

using namespace kvr;

namespace {

// Reads the text as the named record and writes it back.
QJsonObject readWrite(const QString &type, const QByteArray &text)
{
    // Reading throws JsonError on bad input and nothing here catches it, so the error reaches the
    // calling test.
    if (type == QLatin1String("Device"))
        return toJson(fromJsonText<Device>(text));
    if (type == QLatin1String("MulticastDto"))
        return toJson(fromJsonText<MulticastDto>(text));
    if (type == QLatin1String("RegisterDto"))
        return toJson(fromJsonText<RegisterDto>(text));
    if (type == QLatin1String("InfoDto"))
        return toJson(fromJsonText<InfoDto>(text));
    if (type == QLatin1String("InfoRegisterDto"))
        return toJson(fromJsonText<InfoRegisterDto>(text));
    if (type == QLatin1String("ConnectDto"))
        return toJson(fromJsonText<ConnectDto>(text));
    if (type == QLatin1String("QRScanInfo"))
        return toJson(fromJsonText<QRScanInfo>(text));
    // A misspelled type name in a data row aborts the run. Throwing instead could let such a row
    // pass as an expected failure.
    qFatal("unknown record type");
}

// Serves as both input and expected output, and is also embedded in the connect payload, so it has
// to stay a complete JSON object with a value for each field.
const char *const kDevice =
    R"({"did":"sp_1","ip":"10.0.0.2","version":"2.0","port":53317,"https":true,"fingerprint":"AB","alias":"A",)"
    R"("deviceModel":"Windows","deviceType":"desktop","download":true,"connectType":"auto","state":2,)"
    R"("allIps":["10.0.0.2","192.168.1.5"],"uuid":"u"})";
// The written form of a Device whose optional fields are unset: the keys stay present with null.
// The exception is download, which is written as false because a Device has no null state for it.
const char *const kDeviceNulls =
    R"({"did":null,"ip":"1.2.3.4","version":"1.0","port":1,"https":false,"fingerprint":"","alias":"B",)"
    R"("deviceModel":null,"deviceType":"mobile","download":false,"connectType":null,"state":null,"allIps":null,"uuid":null})";

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, calling the test once per row. Renaming one of a pair without the other breaks that
// link.
class TestNearbyRecords : public QObject {
    Q_OBJECT
private slots:
    // Each row reads a JSON text as a record and writes it back; an empty
    // expectation means the read must fail.
    void wireFormat_data()
    {
        // QFETCH looks these columns up by name and type, so a change here must be repeated in
        // wireFormat().
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("device, every field") << "Device" << QByteArray(kDevice) << QByteArray(kDevice);
        // Leaving a key out and sending null give the same record, so this row and the next expect
        // the same output.
        QTest::newRow("device, optional fields absent; download false")
            << "Device"
            << QByteArray(
                   R"({"ip":"1.2.3.4","version":"1.0","port":1,"https":false,"fingerprint":"","alias":"B","deviceType":"mobile"})")
            << QByteArray(kDeviceNulls);
        QTest::newRow("device, nulls read as absent")
            << "Device" << QByteArray(kDeviceNulls) << QByteArray(kDeviceNulls);
        // Device is strict about enumeration names, whereas the register and info records below
        // fall back to desktop for the same word.
        QTest::newRow("device, unknown deviceType")
            << "Device"
            << QByteArray(
                   R"({"ip":"1","version":"2.0","port":1,"https":false,"fingerprint":"","alias":"B","deviceType":"toaster"})")
            << QByteArray();
        // The C++ enumerator is spelled auto_, but the JSON name is "auto", so the C++ spelling
        // must be refused.
        QTest::newRow("device, unknown connectType")
            << "Device"
            << QByteArray(
                   R"({"ip":"1","version":"2.0","port":1,"https":false,"fingerprint":"","alias":"B","deviceType":"web","connectType":"auto_"})")
            << QByteArray();
        // One bad element fails the whole read; the list is not shortened to its valid entries.
        QTest::newRow("device, non-text address")
            << "Device"
            << QByteArray(
                   R"({"ip":"1","version":"2.0","port":1,"https":false,"fingerprint":"","alias":"B","deviceType":"web","allIps":["1",2]})")
            << QByteArray();
        QTest::newRow("device, port as text")
            << "Device"
            << QByteArray(
                   R"({"ip":"1","version":"2.0","port":"1","https":false,"fingerprint":"","alias":"B","deviceType":"web"})")
            << QByteArray();
        // Absent download reads as false, but a present value of the wrong type is still an error.
        QTest::newRow("device, download as text")
            << "Device"
            << QByteArray(
                   R"({"ip":"1","version":"2.0","port":1,"https":false,"fingerprint":"","alias":"B","deviceType":"web","download":"yes"})")
            << QByteArray();
        // The fingerprint key is required here even though its value may be empty, as the rows
        // above with "" show.
        QTest::newRow("device, no fingerprint")
            << "Device"
            << QByteArray(R"({"ip":"1","version":"2.0","port":1,"https":false,"alias":"B","deviceType":"web"})")
            << QByteArray();
        QTest::newRow("device, malformed text") << "Device" << QByteArray(R"({"ip":)") << QByteArray();
        // This is valid JSON, so the refusal comes from the top-level value being an array and not
        // from the parser.
        QTest::newRow("device, not an object") << "Device" << QByteArray("[1]") << QByteArray();

        // A multicast record fills in no defaults when it is written back: even download stays
        // null here, unlike in Device. Defaults appear only on conversion to a Device.
        const QByteArray multicastNulls =
            R"({"did":null,"alias":"A","version":null,"deviceModel":null,"deviceType":null,"fingerprint":"F",)"
            R"("port":null,"protocol":null,"download":null,"announcement":null,"announce":null,"allIps":null})";
        QTest::newRow("multicast, minimal")
            << "MulticastDto" << QByteArray(R"({"alias":"A","fingerprint":"F"})") << multicastNulls;
        const QByteArray multicastFull =
            R"({"did":"d","alias":"A","version":"2.0","deviceModel":"M","deviceType":"headless","fingerprint":"F",)"
            R"("port":53317,"protocol":"https","download":false,"announcement":true,"announce":true,"allIps":["1.1.1.1"]})";
        QTest::newRow("multicast, full") << "MulticastDto" << multicastFull << multicastFull;
        // Multicast takes the strict side on deviceType, so an unknown word refuses the
        // announcement as a whole.
        QTest::newRow("multicast, unknown deviceType fails")
            << "MulticastDto" << QByteArray(R"({"alias":"A","fingerprint":"F","deviceType":"toaster"})")
            << QByteArray();
        QTest::newRow("multicast, unknown protocol fails")
            << "MulticastDto" << QByteArray(R"({"alias":"A","fingerprint":"F","protocol":"ftp"})") << QByteArray();
        QTest::newRow("multicast, no fingerprint") << "MulticastDto" << QByteArray(R"({"alias":"A"})") << QByteArray();

        // "toaster" becomes desktop on reading, so the written record no longer shows what the
        // peer sent. The other fields, such as port 5, are kept.
        QTest::newRow("register, unknown deviceType reads as desktop")
            << "RegisterDto" << QByteArray(R"({"alias":"A","fingerprint":"F","deviceType":"toaster","port":5})")
            << QByteArray(
                   R"({"did":null,"alias":"A","version":null,"deviceModel":null,"deviceType":"desktop","fingerprint":"F","port":5,"protocol":null,"download":null,"allIps":null})");
        // The fallback to desktop covers unknown words only; a number is still a type error.
        QTest::newRow("register, deviceType of wrong type fails")
            << "RegisterDto" << QByteArray(R"({"alias":"A","fingerprint":"F","deviceType":3})") << QByteArray();
        // Protocol has no fallback, even in a record that is lenient about deviceType.
        QTest::newRow("register, unknown protocol fails")
            << "RegisterDto" << QByteArray(R"({"alias":"A","fingerprint":"F","protocol":"ftp"})") << QByteArray();
        // Only the alias is needed here, and a missing fingerprint is written as null. The output
        // has no port or protocol key, which is why conversion has to take both from the caller.
        QTest::newRow("info, unknown deviceType reads as desktop; no fingerprint")
            << "InfoDto" << QByteArray(R"({"alias":"A","deviceType":"toaster"})")
            << QByteArray(
                   R"({"alias":"A","version":null,"deviceModel":null,"deviceType":"desktop","fingerprint":null,"download":null,"did":null,"allIps":null})");
        QTest::newRow("info, no alias") << "InfoDto" << QByteArray(R"({"fingerprint":"F"})") << QByteArray();
        // The sender's record has port and protocol but no allIps key, so its expected output must
        // not list one, not even as null.
        QTest::newRow("sender info, unknown deviceType reads as desktop")
            << "InfoRegisterDto" << QByteArray(R"({"alias":"A","deviceType":"fridge","protocol":"http"})")
            << QByteArray(
                   R"({"did":null,"alias":"A","version":null,"deviceModel":null,"deviceType":"desktop","fingerprint":null,"port":null,"protocol":"http","download":null})");

        // The leading QByteArray makes each + a byte array concatenation; two plain string
        // literals could not be added.
        const QByteArray connect = QByteArray(R"({"device":)") + kDevice + R"(,"connectionType":"input"})";
        QTest::newRow("connect") << "ConnectDto" << connect << connect;
        QTest::newRow("connect, device of wrong shape")
            << "ConnectDto" << QByteArray(R"({"device":"x","connectionType":"input"})") << QByteArray();
        // Closing the object right after the device leaves out connectionType, so the failure
        // comes from that missing key while the nested device is valid.
        QTest::newRow("connect, no connectionType")
            << "ConnectDto" << (QByteArray(R"({"device":)") + kDevice + "}") << QByteArray();

        const QByteArray qr =
            R"({"source":"kvr","type":"qr-connect","ip":"10.0.0.2","port":53317,"https":true,"version":"2.0","ips":["10.0.0.2"]})";
        QTest::newRow("qr payload") << "QRScanInfo" << qr << qr;
    }

    void wireFormat()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        if (expected.isEmpty()) {
            // Only JsonError counts as a refusal; another exception type fails the row. The return
            // matters because an empty expectation has no JSON to compare with.
            QVERIFY_THROWS_EXCEPTION(JsonError, readWrite(type, input));
            return;
        }
        const QJsonObject written = readWrite(type, input);
        // Comparing parsed objects ignores key order and spacing, but a key holding null still
        // differs from a missing key, so the rows must spell out the nulls.
        QCOMPARE(written, QJsonDocument::fromJson(expected).object());
    }

    void conversions()
    {
        MulticastDto m;
        m.alias = QStringLiteral("A");
        m.fingerprint = QStringLiteral("F");
        // The record names neither port nor protocol, so the arguments fill in: port 4000 and
        // https true. Version and device type have no argument and take the defaults 2.0 and
        // desktop.
        Device d = m.toDevice(QStringLiteral("10.0.0.9"), 4000, true, QStringList{QStringLiteral("10.0.0.9")});
        QCOMPARE(d.port, 4000);
        QVERIFY(d.https);
        QCOMPARE(d.version, QStringLiteral("2.0"));
        QCOMPARE(d.deviceType, DeviceType::desktop);
        QVERIFY(!d.connectType);
        // Values in the record win over the arguments: 1234 replaces 4000, and http turns the
        // https argument of true into false.
        m.port = 1234;
        m.protocol = ProtocolType::http;
        d = m.toDevice(QStringLiteral("10.0.0.9"), 4000, true, std::nullopt);
        QCOMPARE(d.port, 1234);
        QVERIFY(!d.https);

        RegisterDto r;
        r.alias = QStringLiteral("R");
        r.fingerprint = QStringLiteral("F");
        r.allIps = QStringList{QStringLiteral("1.1.1.1")};
        d = r.toDevice(QStringLiteral("10.0.0.3"), 53317, false);
        // Only the register conversion marks the device as auto_; the multicast one above leaves
        // connectType unset.
        QCOMPARE(d.connectType, ConnectionType::auto_);
        QCOMPARE(d.ip, QStringLiteral("10.0.0.3"));
        QCOMPARE(d.allIps, r.allIps);

        InfoDto i;
        i.alias = QStringLiteral("I");
        i.version = QStringLiteral("1.0");
        d = i.toDevice(QStringLiteral("10.0.0.4"), 999, true);
        // A Device has no optional fingerprint, so an absent one becomes an empty string.
        QCOMPARE(d.fingerprint, QString());
        QCOMPARE(d.port, 999);
        QVERIFY(d.https);
        QCOMPARE(d.version, QStringLiteral("1.0"));

        InfoRegisterDto s;
        s.alias = QStringLiteral("S");
        s.protocol = ProtocolType::https;
        // The https named by the record overrides the false passed in, and allIps stays unset
        // because this record has no such field.
        d = s.toDevice(QStringLiteral("10.0.0.5"), 53317, false);
        QVERIFY(d.https);
        QVERIFY(!d.allIps);
    }

    // A peer's description reads into the same Device whichever record
    // carried it; only what the record kind itself decides differs (the info
    // reply keeps the probed port and scheme, the offer's sender has no
    // address list, a register request is learned "auto").
    void recordKindsConvertAlike_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected"); // the Device from a register request
        // The record's port 4000 and http must beat the 53317 and https that the test passes as
        // fallbacks, hence the expected https false.
        QTest::newRow("every field")
            << QByteArray(
                   R"({"did":"sp_1","alias":"A","version":"1.0","deviceModel":"M","deviceType":"mobile",)"
                   R"("fingerprint":"FP","port":4000,"protocol":"http","download":true,"allIps":["10.0.0.2","10.0.0.3"]})")
            << QByteArray(
                   R"({"did":"sp_1","ip":"10.0.0.2","version":"1.0","port":4000,"https":false,"fingerprint":"FP",)"
                   R"("alias":"A","deviceModel":"M","deviceType":"mobile","download":true,"connectType":"auto",)"
                   R"("allIps":["10.0.0.2","10.0.0.3"]})");
        // The expected port 53317 and https true come from the arguments in the test body, while
        // version 2.0 and desktop are conversion defaults. Changing those arguments means changing
        // these rows.
        QTest::newRow("only the alias and fingerprint")
            << QByteArray(R"({"alias":"A","fingerprint":"FP"})")
            << QByteArray(R"({"ip":"10.0.0.2","version":"2.0","port":53317,"https":true,"fingerprint":"FP",)"
                          R"("alias":"A","deviceType":"desktop","connectType":"auto"})");
        QTest::newRow("nulls read as absent")
            << QByteArray(R"({"did":null,"alias":"A","version":null,"deviceModel":null,"deviceType":null,)"
                          R"("fingerprint":"FP","port":null,"protocol":null,"download":null,"allIps":null})")
            << QByteArray(R"({"ip":"10.0.0.2","version":"2.0","port":53317,"https":true,"fingerprint":"FP",)"
                          R"("alias":"A","deviceType":"desktop","connectType":"auto"})");
        QTest::newRow("https named, port not")
            << QByteArray(R"({"alias":"A","fingerprint":"FP","protocol":"https","deviceType":"web"})")
            << QByteArray(R"({"ip":"10.0.0.2","version":"2.0","port":53317,"https":true,"fingerprint":"FP",)"
                          R"("alias":"A","deviceType":"web","connectType":"auto"})");
    }
    void recordKindsConvertAlike()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        const QString ip = QStringLiteral("10.0.0.2");
        const Device want = fromJsonText<Device>(expected);

        QCOMPARE(toString(fromJsonText<RegisterDto>(json).toDevice(ip, 53317, true)), toString(want));

        // The remaining expectations are derived from the register result by removing what each
        // kind doesn't supply, so a row needs just one expected Device.
        Device multicast = want;
        multicast.connectType.reset();
        const auto m = fromJsonText<MulticastDto>(json);
        // The address list is a separate argument of the multicast conversion, so the record's own
        // list has to be handed over explicitly.
        QCOMPARE(toString(m.toDevice(ip, 53317, true, m.allIps)), toString(multicast));

        Device offer = multicast;
        offer.allIps.reset();
        QCOMPARE(toString(fromJsonText<InfoRegisterDto>(json).toDevice(ip, 53317, true)), toString(offer));

        // Probed on another port and scheme than the record names.
        Device info = multicast;
        info.port = 9;
        info.https = false;
        // The JSON may name another port, such as 4000 in the first row, but the info record
        // ignores it and the result keeps port 9 and plain http.
        QCOMPARE(toString(fromJsonText<InfoDto>(json).toDevice(ip, 9, false)), toString(info));
    }

    // This device's record of each kind reads back into the device it was made from.
    void ownRecordsReadBack()
    {
        Device own;
        own.did = QStringLiteral("sp_own");
        own.ip = QStringLiteral("10.0.0.7");
        own.version = QStringLiteral("2.0");
        own.port = 4242;
        own.https = true;
        own.fingerprint = QStringLiteral("OWN");
        own.alias = QStringLiteral("Own");
        own.deviceModel = QStringLiteral("Linux");
        own.deviceType = DeviceType::server;
        own.download = true;
        own.allIps = QStringList{QStringLiteral("10.0.0.7")};
        // Port 1 and https false differ on purpose from 4242 and true in the device, so a value
        // taken from the source instead of the record shows up in the comparison.
        const PeerSource at{own.ip, 1, false, std::nullopt};
        // The parameter is taken by value, so decltype(record) is the plain record type that
        // fromJsonText needs, not a reference.
        const auto readBack = [&](auto record) {
            return peerDevice(fromJsonText<decltype(record)>(toJsonText(record)), at);
        };
        QCOMPARE(toString(readBack(peerRecord<MulticastDto>(own))), toString(own));
        // The device has no connectType, so unlike RegisterDto::toDevice, peerDevice is expected
        // not to mark the result as auto_.
        QCOMPARE(toString(readBack(peerRecord<RegisterDto>(own))), toString(own));
        Device noAddresses = own;
        noAddresses.allIps.reset();
        QCOMPARE(toString(readBack(peerRecord<InfoRegisterDto>(own))), toString(noAddresses));
        // An info record carries neither port nor scheme, so both come back from the source: 4242
        // becomes 1 and https becomes false.
        Device probed = own;
        probed.port = 1;
        probed.https = false;
        QCOMPARE(toString(readBack(peerRecord<InfoDto>(own))), toString(probed));
    }

    void deviceOperations()
    {
        QCOMPARE(Device::toIPList(QStringLiteral("10.0.0.2,192.168.1.5")),
                 (QStringList{QStringLiteral("10.0.0.2"), QStringLiteral("192.168.1.5")}));
        QCOMPARE(Device::toIPList(QStringLiteral("192.168.1.5")), QStringList{QStringLiteral("192.168.1.5")});
        // An empty text still gives one entry, an empty string, whereas an absent text gives an
        // empty list. Callers that count entries must keep the two apart.
        QCOMPARE(Device::toIPList(QString()), QStringList{QString()});
        QCOMPARE(Device::toIPList(std::nullopt), QStringList());

        Device a;
        a.ip = QStringLiteral("1.2.3.4");
        // The list is present but empty, and the display text must then fall back to the single
        // ip.
        a.allIps = QStringList();
        QCOMPARE(a.showAllIPs(), QStringLiteral("1.2.3.4"));
        QVERIFY(!a.hasMultiIPs());
        a.allIps = QStringList{QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8")};
        // The joined form uses the same comma that toIPList splits on, so the text can be turned
        // back into the list.
        QCOMPARE(a.showAllIPs(), QStringLiteral("1.2.3.4,5.6.7.8"));
        QVERIFY(a.hasMultiIPs());

        a.fingerprint = QStringLiteral("F1");
        Device b;
        b.fingerprint = QStringLiteral("F2");
        b.did = QStringLiteral("x");
        // The fingerprints differ and only one side has a did, so nothing matches.
        QVERIFY(!a.isSameDevice(b));
        a.did = QStringLiteral("x");
        // An equal did is enough, even though the fingerprints are still F1 and F2.
        QVERIFY(a.isSameDevice(b));
        b.fingerprint = QStringLiteral("F1");
        b.did.reset();
        // An equal fingerprint is also enough when one side has no did.
        QVERIFY(a.isSameDevice(b));

        QCOMPARE(visualId(QStringLiteral("10.0.0.7")), QStringLiteral("7"));
    }

    // The screens read a device through its properties: one per field, each
    // as the record's JSON form gives it (enumerations by name, an absent
    // optional as null).
    void deviceReadsInQmlAsInJson()
    {
        Device full;
        full.did = QStringLiteral("d1");
        full.ip = QStringLiteral("10.0.0.7");
        full.version = QStringLiteral("2.1");
        full.port = 53317;
        full.https = true;
        full.fingerprint = QStringLiteral("AB:CD");
        full.alias = QStringLiteral("书房电脑");
        full.deviceModel = QStringLiteral("Linux");
        full.deviceType = DeviceType::headless;
        full.download = true;
        full.connectType = ConnectionType::qrScan;
        full.state = kDeviceOnline;
        full.allIps = QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("192.168.1.5")};
        full.uuid = QStringLiteral("u-1");
        // The filled device checks the values and the default one checks that unset optionals read
        // as null.
        for (const Device &d : {full, Device{}}) {
            const QJsonObject json = toJson(d);
            const QMetaObject &meta = Device::staticMetaObject;
            QStringList names;
            // Starting at the offset skips properties inherited from a base, leaving those Device
            // declares itself.
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
                const QMetaProperty property = meta.property(i);
                names << QString::fromLatin1(property.name());
                // A property without a matching JSON key fails here too: value() then returns
                // undefined, which is not equal to null.
                QCOMPARE(QJsonValue::fromVariant(property.readOnGadget(&d)), json.value(names.last()));
            }
            const QStringList keys = json.keys();
            // The loop can't notice a JSON key that has no property, so the names are compared as
            // well. Sets are used because the two lists may be ordered differently.
            QCOMPARE(QSet<QString>(names.cbegin(), names.cend()), QSet<QString>(keys.cbegin(), keys.cend()));
        }
    }

    // Every text a peer sends is bounded before anything keeps it: display
    // texts are cut, identities over their bound refuse the record.
    void peerTextsAreBounded_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept"); // -1: refused
        const int big = 8 << 20;
        // The casts matter because a value streamed into a row must have exactly the column's
        // type, int.
        QTest::newRow("alias 8 MiB") << "alias" << big << int(kMaxPeerNameLength);
        QTest::newRow("alias at the bound") << "alias" << int(kMaxPeerNameLength) << int(kMaxPeerNameLength);
        QTest::newRow("model 1 MiB") << "deviceModel" << (1 << 20) << int(kMaxPeerNameLength);
        QTest::newRow("did at the bound") << "did" << int(kMaxPeerIdLength) << int(kMaxPeerIdLength);
        QTest::newRow("did over") << "did" << int(kMaxPeerIdLength) + 1 << -1;
        QTest::newRow("fingerprint 8 MiB") << "fingerprint" << big << -1;
        QTest::newRow("version over") << "version" << 17 << -1;
        // Too many addresses shorten the list instead of refusing the record.
        QTest::newRow("5000 addresses") << "allIps" << 5000 << int(kMaxPeerAddresses);
        // The row sends two addresses and keeps one: the oversized entry is dropped and the normal
        // one survives.
        QTest::newRow("one 1 MiB address") << "longIp" << (1 << 20) << 1;
    }
    void peerTextsAreBounded()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(int, kept);
        // A record that all four kinds accept; each row then overwrites one field, so a refusal
        // can only come from that field.
        QJsonObject o{{"did", "sp_1"},           {"alias", "A"},        {"version", "2.0"}, {"deviceModel", "M"},
                      {"deviceType", "desktop"}, {"fingerprint", "FP"}, {"port", 53317},    {"protocol", "http"}};
        if (field == QLatin1String("allIps")) {
            // The 5000 entries are the same address, so the expected count also shows that
            // duplicates are not merged.
            o.insert("allIps", QJsonArray::fromStringList(QStringList(length, QStringLiteral("10.0.0.2"))));
        } else if (field == QLatin1String("longIp")) {
            o.insert("allIps", QJsonArray{QString(length, QLatin1Char('1')), "10.0.0.2"});
        } else {
            // A surrogate pair straddling the bound is not split.
            QString text(length, QLatin1Char('x'));
            // The emoji takes two UTF-16 units and replaces two, so the length is unchanged. With
            // a bound of N it sits at indexes N-1 and N, and a plain cut to N units would keep
            // half of it.
            if (length > kMaxPeerNameLength)
                text.replace(kMaxPeerNameLength - 1, 2, QString::fromUtf16(u"\U0001F600"));
            o.insert(field, text);
        }
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // Runs the same JSON through the four record kinds, reading and converting together, so a
        // refusal at either step leaves through this one call.
        const auto convert = [&] {
            return QList<Device>{fromJsonText<RegisterDto>(json).toDevice("10.0.0.2", 1, false),
                                 fromJsonText<MulticastDto>(json).toDevice("10.0.0.2", 1, false,
                                                                           fromJsonText<MulticastDto>(json).allIps),
                                 fromJsonText<InfoDto>(json).toDevice("10.0.0.2", 1, false),
                                 fromJsonText<InfoRegisterDto>(json).toDevice("10.0.0.2", 1, false)};
        };
        if (kept < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonError, convert());
            return;
        }
        for (const Device &d : convert()) {
            // Over the bound, the whole emoji is dropped and one unit less than the bound remains.
            // At exactly the bound no emoji was inserted and the text is kept in full.
            if (field == QLatin1String("alias"))
                QCOMPARE(d.alias.size(), length > kept ? kept - 1 : kept);
            else if (field == QLatin1String("deviceModel"))
                QCOMPARE(d.deviceModel->size(), kept - 1);
            else if (field == QLatin1String("did"))
                QCOMPARE(d.did->size(), kept);
            else if (d.allIps) // InfoRegisterDto carries no address list
                QCOMPARE(d.allIps->size(), kept);
        }
    }

    void routeUrls_data()
    {
        // The URLs are built while the rows are set up, so the test body only has to compare two
        // texts.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString ip = QStringLiteral("192.168.1.5");
        QTest::newRow("raw info") << targetRaw(ApiRoute::info, ip, 53317, false)
                                  << "http://192.168.1.5:53317/api/corvane/v2/info";
        QTest::newRow("raw show over https") << targetRaw(ApiRoute::show, QStringLiteral("127.0.0.1"), 1, true)
                                             << "https://127.0.0.1:1/api/corvane/v2/show";
        // Version 1.0 changes more than the prefix: the prepareUpload route is called send-request
        // under v1.
        QTest::newRow("legacy peer") << targetDirect(ApiRoute::prepareUpload, ip, 53317, true, QStringLiteral("1.0"))
                                     << "https://192.168.1.5:53317/api/corvane/v1/send-request";
        // A peer whose version is not known yet is addressed with v2 paths.
        QTest::newRow("empty version is current") << targetDirect(ApiRoute::prepareUpload, ip, 53317, true, QString())
                                                  << "https://192.168.1.5:53317/api/corvane/v2/prepare-upload";
        // Parameters appear in the order given, and port 80 is written out although it is the
        // default for http.
        QTest::newRow("query in order")
            << targetDirect(ApiRoute::upload, ip, 80, false, QStringLiteral("2.0"),
                            {{QStringLiteral("sessionId"), QStringLiteral("s1")},
                             {QStringLiteral("fileId"), QStringLiteral("f1")},
                             {QStringLiteral("token"), QStringLiteral("t1")}})
            << "http://192.168.1.5:80/api/corvane/v2/upload?sessionId=s1&fileId=f1&token=t1";
        // Without encoding, the & in the value would start a new parameter. It becomes %26, =
        // becomes %3D, the space %20 and the slash %2F, while é becomes its two UTF-8 bytes,
        // %C3%A9.
        QTest::newRow("query values encoded")
            << targetDirect(ApiRoute::upload, ip, 80, false, QStringLiteral("2.0"),
                            {{QStringLiteral("fileId"), QStringLiteral("a&b=c d/é")}})
            << "http://192.168.1.5:80/api/corvane/v2/upload?fileId=a%26b%3Dc%20d%2F%C3%A9";
        // Unlike prepareUpload, this route keeps its name under v1. The trailing underscore is
        // needed in C++ because register is a reserved word.
        QTest::newRow("v1 register") << targetDirect(ApiRoute::register_, ip, 1, false, QStringLiteral("1.0"))
                                     << "http://192.168.1.5:1/api/corvane/v1/register";
        QTest::newRow("clipboard setting")
            << targetDirect(ApiRoute::requestClipboardSetting, ip, 1, false, QStringLiteral("2.0"))
            << "http://192.168.1.5:1/api/corvane/v2/request-clipboard-setting";
    }

    void routeUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(url, expected);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNearbyRecords)
#include "tst_nearby_records.moc"
