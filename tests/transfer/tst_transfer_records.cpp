/*
 * Checks how the records of a file transfer are converted, written as JSON and read back, along
 * with the small helpers for names, paths, progress and save folders. Qt Test runs the private
 * slots in turn; a slot whose name ends in _data supplies rows, and its partner runs once per row
 * through QFETCH. The JSON cases compare two routes to one result: the general record mapping
 * (toJsonText, fromJsonText) or QJsonDocument gives the expected outcome, and the direct writers
 * and readers must match it in bytes, in values and in refusals. Cases that touch settings or
 * private folders set up an isolated home first, so the order of their opening lines matters.
 */
#include "core/files/cache_paths.h"
#include "core/files/destination.h"
#include "core/files/file_utils.h"
#include "core/identity/device_info.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "database/database_test_support.h"
#include "model/nearby/file_type.h"
#include "nearby/transfer/cross_file.h"
#include "nearby/transfer/file_dto.h"
#include "nearby/transfer/file_path_string_ext.h"
#include "nearby/transfer/prepare_upload_dto.h"
#include "nearby/transfer/progress_notifier.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kvr;

// QVariant must know kvr::FileType before a data table can hold it: addColumn stores each cell as
// a QVariant and QFETCH takes it out again by the same type.
Q_DECLARE_METATYPE(kvr::FileType)

class TestTransferRecords : public QObject {
    Q_OBJECT

private slots:
    // Four conversions to a kind, each with its own tolerance. fileTypeFromString throws on a word
    // it does not know, while the other three fall back to FileType::other.
    void fileTypeOperations()
    {
        QCOMPARE(fileTypeFromString(QStringLiteral("direct")), FileType::direct);
        QVERIFY_THROWS_EXCEPTION(JsonError, fileTypeFromString(QStringLiteral("folder")));

        // MIME types of listed files: case-insensitive, with the text kinds.
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("IMAGE/PNG")), FileType::image);
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("video")), FileType::video);
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("application/json")), FileType::text);
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("application/XML")), FileType::text);
        // This is no registered MIME type, yet it counts as an apk, so the match does not depend
        // on the full package-archive type or on case.
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("x/app.APK")), FileType::apk);
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("Application/PDF")), FileType::pdf);
        QCOMPARE(fileTypeFromMimeType(QStringLiteral("application/zip")), FileType::other);

        // The kind a peer writes: case-sensitive MIME types, else names.
        QCOMPARE(fileTypeFromWire(QStringLiteral("IMAGE/PNG")), FileType::other);
        QCOMPARE(fileTypeFromWire(QStringLiteral("image/png")), FileType::image);
        QCOMPARE(fileTypeFromWire(QStringLiteral("text/plain")), FileType::text);
        QCOMPARE(fileTypeFromWire(QStringLiteral("application/vnd.android.package-archive")), FileType::apk);
        // The same text gives FileType::text in fileTypeFromMimeType above. The two mappings
        // differ on purpose here, so one cannot stand in for the other.
        QCOMPARE(fileTypeFromWire(QStringLiteral("application/json")), FileType::other);
        QCOMPARE(fileTypeFromWire(QStringLiteral("video")), FileType::video);
        // The word that makes fileTypeFromString throw is taken here as other, so a kind unknown
        // to this side does not cost the peer its whole message.
        QCOMPARE(fileTypeFromWire(QStringLiteral("folder")), FileType::other);

        // A code without a kind of its own, such as 400 below, gives other instead of an error.
        QCOMPARE(fileTypeFromCloudCode(14), FileType::apk);
        QCOMPARE(fileTypeFromCloudCode(12), FileType::pdf);
        QCOMPARE(fileTypeFromCloudCode(400), FileType::other);
    }

    void filePathOperations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<kvr::FileType>("guessed");
        QTest::newRow("upper-case jpg") << "dir/Photo.JPG"
                                        << "jpg"
                                        << "Photo.JPG" << FileType::image;
        // The extension is whatever follows the last dot of the whole text, not of the file name.
        // For "my.folder/readme" that is "folder/readme", which matches no known kind, so the
        // guess is other.
        QTest::newRow("dot in a folder") << "my.folder/readme"
                                         << "folder/readme"
                                         << "readme" << FileType::other;
        QTest::newRow("no dot") << "notes"
                                << ""
                                << "notes" << FileType::other;
        // Backslashes separate folders too, whatever platform the test runs on. The extension
        // comes back in lower case while the file name keeps its own.
        QTest::newRow("windows path") << "C:\\Users\\a\\Report.PDF"
                                      << "pdf"
                                      << "Report.PDF" << FileType::pdf;
        QTest::newRow("mov") << "a.mov"
                             << "mov"
                             << "a.mov" << FileType::video;
        QTest::newRow("heic") << "a.heic"
                              << "heic"
                              << "a.heic" << FileType::image;
        QTest::newRow("txt") << "x/y.txt"
                             << "txt"
                             << "y.txt" << FileType::text;
        QTest::newRow("apk") << "x.apk"
                             << "apk"
                             << "x.apk" << FileType::apk;
        QTest::newRow("unknown") << "x.docx"
                                 << "docx"
                                 << "x.docx" << FileType::other;
    }
    void filePathOperations()
    {
        QFETCH(QString, text);
        QFETCH(QString, extension);
        QFETCH(QString, fileName);
        QFETCH(kvr::FileType, guessed);
        QCOMPARE(FilePathStringExt::extension(text), extension);
        QCOMPARE(FilePathStringExt::fileName(text), fileName);
        QCOMPARE(FilePathStringExt::guessFileType(text), guessed);
    }

    void numberedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension lower-cased") << "Photo.JPG" << 3 << "Photo-3.jpg";
        // A trailing dash and number count as an earlier numbering and are replaced, so the name
        // does not grow to "photo-2-3.png" on a second conflict.
        QTest::newRow("renumbered") << "photo-2.png" << 3 << "photo-3.png";
        QTest::newRow("no extension") << "report" << 2 << "report-2";
        QTest::newRow("only the last number") << "a-b-7" << 2 << "a-b-2";
        // A dash alone is not a numbering. It stays part of the name and the new suffix is added
        // after it: "a-" plus "-2" gives "a--2".
        QTest::newRow("dash without digits") << "a-.txt" << 2 << "a--2.txt";
        // Only the last extension is split off, so the number lands between "tar" and "gz".
        QTest::newRow("two dots") << "x.tar.gz" << 2 << "x.tar-2.gz";
    }
    void numberedNames()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(FilePathStringExt::withCount(name, n), expected);
    }

    void extensionEdits()
    {
        QCOMPARE(FilePathStringExt::withExtension(QStringLiteral("a"), QStringLiteral("txt")), QStringLiteral("a.txt"));
        // An empty extension adds no dot here, unlike withFileNameKeepExtension below, which
        // writes the dot in either case and so turns "old" into "new.".
        QCOMPARE(FilePathStringExt::withExtension(QStringLiteral("a"), QString()), QStringLiteral("a"));
        QCOMPARE(FilePathStringExt::withFileNameKeepExtension(QStringLiteral("old.PNG"), QStringLiteral("new")),
                 QStringLiteral("new.png"));
        QCOMPARE(FilePathStringExt::withFileNameKeepExtension(QStringLiteral("old"), QStringLiteral("new")),
                 QStringLiteral("new."));
    }

    void fileDtoWritesTheMimeTypeOrTheName()
    {
        // The braces fill the members by position: id, name, size, kind, two optional texts, the
        // optional modification time in milliseconds, and typeAsName. A member added in the middle
        // would shift the values in this and the later cases.
        FileDto file{QStringLiteral("f1"), QStringLiteral("IMG_1.jpg"), 12, FileType::image, {}, {}, {}, false};
        QJsonObject json = toJsonValue(file).toObject();
        QCOMPARE(json.value(QStringLiteral("fileType")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(json.keys(), (QStringList{"fileName", "fileType", "id", "size"})); // absent optionals left out
        // typeAsName changes only how the kind is written. Without it the MIME type is looked up
        // from the file name, so IMG_1.jpg gives image/jpeg; with it the kind's own name is sent.
        file.typeAsName = true;
        QCOMPARE(toJsonValue(file).toObject().value(QStringLiteral("fileType")).toString(), QStringLiteral("image"));

        FileDto archive{QStringLiteral("f2"),
                        QStringLiteral("archive"),
                        3,
                        FileType::other,
                        QStringLiteral("h"),
                        QStringLiteral("p"),
                        1700000000123,
                        false};
        // The name has no extension, so the kind travels as application/octet-stream and is read
        // back as other. That makes the whole record equal after the trip; another kind under this
        // name would be lost.
        json = toJsonValue(archive).toObject();
        QCOMPARE(json.value(QStringLiteral("fileType")).toString(), QStringLiteral("application/octet-stream"));
        FileDto back;
        fromJsonValue(json, back);
        KVR_COMPARE(back, archive);
        // typeAsName is a local choice about writing and must not reach the peer as a field.
        QVERIFY(!json.contains(QStringLiteral("typeAsName")));
    }

    void mimeTypeFollowsTheExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("simple") << "IMG_1.jpg"
                                << "image/jpeg";
        QTest::newRow("same extension, other name") << "b.jpg"
                                                    << "image/jpeg";
        QTest::newRow("upper case") << "SCAN.PDF"
                                    << "application/pdf";
        // The longest known extension wins: "tar.gz" is looked up as a whole before "gz" gets a
        // say.
        QTest::newRow("two-part extension") << "backup.tar.gz"
                                            << "application/x-compressed-tar";
        // This follows the tar.gz row for a reason. If answers were remembered under the last part
        // alone, "gz" would already stand for a compressed tar and this row would get the wrong
        // type.
        QTest::newRow("one part of it") << "log.gz"
                                        << "application/gzip";
        // Dots that belong to the name must not be taken for a longer extension; only "txt"
        // decides here.
        QTest::newRow("dots in the name") << "v1.2.notes.txt"
                                          << "text/plain";
        QTest::newRow("unknown") << "data.kvrunknown"
                                 << "application/octet-stream";
        QTest::newRow("no extension") << "archive"
                                      << "application/octet-stream";
        QTest::newRow("hidden file") << ".hidden"
                                     << "application/octet-stream";
    }

    void mimeTypeFollowsTheExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(lookupMime(name), type);
        QCOMPARE(lookupMime(name), type); // the remembered answer is the same
    }

    void fileDtoReadingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Each row has a single defect, so a row that stops throwing points at the check that was
        // lost.
        QTest::newRow("no size") << QByteArray(R"({"id":"a","fileName":"x","fileType":"other"})");
        QTest::newRow("fractional size") << QByteArray(R"({"id":"a","fileName":"x","size":1.5,"fileType":"other"})");
        QTest::newRow("size as text") << QByteArray(R"({"id":"a","fileName":"x","size":"1","fileType":"other"})");
        QTest::newRow("numeric id") << QByteArray(R"({"id":1,"fileName":"x","size":1,"fileType":"other"})");
        QTest::newRow("no fileType") << QByteArray(R"({"id":"a","fileName":"x","size":1})");
        // The odd kind "o" is not the defect in this and the next rows, since fileTypeFromWire
        // turns unknown kinds into other. The wrong type of the optional field is what must be
        // refused.
        QTest::newRow("hash a number") << QByteArray(R"({"id":"a","fileName":"x","size":1,"fileType":"o","hash":2})");
        // An optional field may be left out, but a null in its place is an error. The two are not
        // interchangeable on this wire format.
        QTest::newRow("preview null") << QByteArray(
            R"({"id":"a","fileName":"x","size":1,"fileType":"o","preview":null})");
        QTest::newRow("fractional time") << QByteArray(
            R"({"id":"a","fileName":"x","size":1,"fileType":"o","lastModifiedMilli":2.5})");
    }
    void fileDtoReadingIsStrict()
    {
        QFETCH(QByteArray, json);
        FileDto out;
        // QJsonDocument::fromJson gives an empty object for text it cannot parse, and that would
        // throw for its missing fields. A new row must therefore be valid JSON, or it passes
        // without testing its own defect.
        QVERIFY_THROWS_EXCEPTION(JsonError, fromJsonValue(QJsonDocument::fromJson(json).object(), out));
    }

    // The offer's files keep the order of its JSON object when read and when
    // written, whatever else the text holds around them.
    void offerKeepsTheOrderOfItsFiles_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("order");
        // QString::arg replaces both "%1" marks at once, so file("c") has the id "c" and the name
        // "c.jpg".
        const QByteArray f = R"({"id":"%1","fileName":"%1.jpg","size":1,"fileType":"image/jpeg"})";
        auto file = [&](const char *id) { return QString::fromLatin1(f).arg(QLatin1String(id)).toUtf8(); };

        // QJsonObject keeps its keys sorted, so an order taken from one would be a, b, c. The
        // expected c, a, b can only come from the text itself.
        QTest::newRow("unsorted") << R"({"info":{"alias":"a"},"files":{"c":)" + file("c") + R"(,"a":)" + file("a") +
                R"(,"b":)" + file("b") +
                "}}" << QStringList{"c", "a", "b"};
        QTest::newRow("files first, spaces") << "{ \"files\" : {\n \"z\" : " + file("z") + " ,\n\t\"y\":" + file("y") +
                " } , \"info\":{\"alias\":\"a\"} }"
                                             << QStringList{"z", "y"};
        // Braces and a "files" key inside texts and nested values change nothing.
        QTest::newRow("decoys")
            << "{\"info\":{\"alias\":\"{\\\"files\\\":{\\\"q\\\":1}}\",\"deviceModel\":\"]}\"},\"files\":{\"m\":" +
                file("m") + R"(,"d":)" + file("d") + "}}"
            << QStringList{"m", "d"};
        // The key is written as an escape but must match the decoded "x", both when the order is
        // noted and when the file is looked up.
        QTest::newRow("escaped key") << R"({"info":{"alias":"a"},"files":{"\u0078":)" + file("x") + R"(,"w":)" +
                file("w") + "}}" << QStringList{"x", "w"};
    }
    void offerKeepsTheOrderOfItsFiles()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, order);
        // The keys and the ids inside the values are checked separately below, because an order
        // applied to the keys alone would pair them with the wrong files.
        const auto request = fromJsonText<PrepareUploadRequestDto>(body);
        QCOMPARE(request.files.keys(), order);
        QStringList ids;
        for (const FileDto &file : request.files)
            ids << file.id;
        QCOMPARE(ids, order);
        // Written again (as the sender does), the order survives the trip.
        QCOMPARE(fromJsonText<PrepareUploadRequestDto>(toJsonText(request)).files.keys(), order);
    }

    // The offer's text is written directly, not through a QJsonObject: byte
    // for byte what QJsonDocument writes for the same files, in their order,
    // whatever the names hold, and read back as it was.
    void offerTextIsWhatQtWrites_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readsBack"); // QJsonDocument itself drops a lone surrogate
        // Builds a string from raw UTF-16 units, so that a row can hold half of a surrogate pair,
        // which is not valid text.
        const auto u = [](std::initializer_list<char16_t> units) {
            QString s;
            for (char16_t c : units)
                s += QChar(c);
            return s;
        };
        QTest::newRow("plain") << QStringLiteral("photo 01.jpg") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("folders") << QStringLiteral("a/b/c.tar.gz") << true;
        QTest::newRow("chinese") << QStringLiteral("青禾渡 说明.pdf") << true;
        // The two units form one character, U+1F600, which is four bytes in UTF-8. Converting unit
        // by unit would produce broken bytes.
        QTest::newRow("emoji pair") << QStringLiteral("x") + u({0xd83d, 0xde00}) + QStringLiteral(".png") << true;
        QTest::newRow("quotes and backslashes") << QStringLiteral("say \"hi\" \\ ok\\") << true;
        QTest::newRow("controls") << QStringLiteral("a\nb\tc\rd") + u({0x01, 0x1f, 0x08, 0x0c, 0x7f}) << true;
        QTest::newRow("line separators") << u({0x2028, 0x2029, 0xfeff, 0xffff}) << true;
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + u({0xd800}) + QStringLiteral("b") << false;
        QTest::newRow("lone low surrogate") << u({0xdc00}) + QStringLiteral("z") << false;
        QTest::newRow("high surrogate last") << QStringLiteral("end") + u({0xdbff}) << false;
        QTest::newRow("swapped pair") << u({0xde00, 0xd83d}) << false;
        // The 5000 characters take three bytes each in UTF-8, 15000 in all, and the quote that
        // needs an escape comes at the very end. Space reckoned by character count would run out.
        QTest::newRow("long") << QString(5000, QChar(u'长')) + QStringLiteral("\"") << true;
    }
    void offerTextIsWhatQtWrites()
    {
        QFETCH(QString, name);
        QFETCH(bool, readsBack);
        // The info as the record mapping writes it (its keys in their
        // declared order), then each file's object as QJsonDocument writes
        // it, in the offer's order.
        const auto qtText = [](const PrepareUploadRequestDto &dto) {
            // Putting the whole offer into one QJsonObject would sort the files, so only the keys
            // and the single file objects go through Qt, and the text around them is joined by
            // hand.
            QByteArray text = "{\"info\":" + toJsonText(dto.info);
            QByteArrayList entries;
            for (auto it = dto.files.cbegin(); it != dto.files.cend(); ++it)
                entries << jsonValueText(it.key()) + ':' + jsonValueText(toJsonValue(it.value()));
            return text + ",\"files\":{" + entries.join(',') + "}}";
        };

        PrepareUploadRequestDto dto;
        dto.info.alias = QStringLiteral("Pad \"") + name;
        dto.info.port = 53317;
        dto.info.download = true;
        // Its id starts with "z-" yet it goes in first, so any sorting shows at once. The size is
        // 2^53, 9007199254740992, the time is negative, and typeAsName is true so that the kind
        // survives whatever extension the row's name has.
        FileDto full{QStringLiteral("z-") + name, name, qint64(1) << 53, FileType::text,
                     QStringLiteral("h") + name,  name, -1700000000123,  true};
        // The opposite extreme: size 0 and no optional field, so the writer must leave out three
        // keys without leaving stray commas behind.
        FileDto bare{
            name + QStringLiteral("-id"), name, 0, FileType::image, std::nullopt, std::nullopt, std::nullopt, false};
        dto.files.insert(full.id, full);
        dto.files.insert(bare.id, bare);
        // Many more, out of sorted order, with sizes up to 2^53 (the most a reader takes).
        for (int i = 0; i < 3000; ++i) {
            // 3001 is prime and i stays below it, so the ids run 0, 1917, 833 and so on without a
            // repeat. A repeated id would replace an earlier file and quietly shrink the offer.
            FileDto file{QString::number((i * 7919) % 3001),
                         name.left(40) + QString::number(i) + QStringLiteral(".jpg"),
                         (qint64(1) << 53) - i,
                         FileType::other,
                         std::nullopt,
                         std::nullopt,
                         i % 2 ? std::optional<qint64>(1700000000000 + i) : std::nullopt,
                         false};
            dto.files.insert(file.id, file);
        }
        const QByteArray text = toJsonText(dto);
        QCOMPARE(text, qtText(dto));
        // The sender writes its offer straight from its list of files.
        QCOMPARE(prepareUploadRequestText(dto.info, dto.files.values(),
                                          [](const FileDto &f) -> const FileDto & { return f; }),
                 text);
        // Holds for lone surrogates as well: the text still parses, only the name does not come
        // back the same. Those rows end here, since comparing names would fail for a reason
        // outside the writer.
        QVERIFY(QJsonDocument::fromJson(text).isObject());
        if (!readsBack)
            return;
        const auto read = fromJsonText<PrepareUploadRequestDto>(text);
        QCOMPARE(read.files.keys(), dto.files.keys());
        KVR_COMPARE(read.info, dto.info);
        // The file inserted first must also be the first one read, which makes this the fully
        // filled record from above.
        const FileDto first = read.files.first();
        QCOMPARE(first.fileName, name);
        QCOMPARE(first.size, full.size);
        QCOMPARE(first.fileType, FileType::text);
        KVR_COMPARE(first.hash, full.hash);
        KVR_COMPARE(first.preview, full.preview);
        KVR_COMPARE(first.lastModifiedMilli, full.lastModifiedMilli);
        // The kind is left out of this comparison. Apart from the first file, the kind travels as
        // the MIME type of the name, so an image named "a/b/c.tar.gz" does not return as an image.
        for (auto it = read.files.cbegin(); it != read.files.cend(); ++it) {
            const FileDto &sent = dto.files.value(it.key());
            QCOMPARE(it->id, sent.id);
            QCOMPARE(it->fileName, sent.fileName);
            QCOMPARE(it->size, sent.size);
            KVR_COMPARE(it->lastModifiedMilli, sent.lastModifiedMilli);
        }
    }

    // The receiver reads an offer with its own reader: it takes and refuses
    // what the record mapping takes and refuses, with the same result.
    void offerReaderReadsAsTheRecords_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray info = R"("info":{"alias":"Pad","version":"2.0","deviceType":"mobile","port":53317})";
        // Wraps the given files in an offer with a good info part, so that a row using it varies
        // the files alone.
        const auto offer = [&](const QByteArray &files) { return "{" + info + R"(,"files":{)" + files + "}}"; };
        const QByteArray a = R"("a":{"id":"a","fileName":"a.jpg","size":1,"fileType":"image/jpeg"})";
        // Taken.
        const QByteArray full = R"("k":{"id":"k","fileName":"d/k.txt","size":9007199254740992,"fileType":"text",)";
        QTest::newRow("every field") << offer(full +
                                              R"("hash":"h","preview":"hi","lastModifiedMilli":-1700000000123})");
        // Numbers are judged by value, not by spelling: 1.0 is the whole size 1, and 1e3 is the
        // time 1000.
        QTest::newRow("numbers written otherwise")
            << offer(R"("k":{"id":"k","fileName":"n","size":1.0,"fileType":"other","lastModifiedMilli":1e3})");
        QTest::newRow("unsorted, spaces") << "{ \"files\" : {\n \"z\" : " +
                QByteArray(R"({"id":"z","fileName":"z","size":2,"fileType":"video/mp4"} ,)") + "\n\t" + a + " } , " +
                info + " }";
        // The key decodes to x, é and an emoji, while the id inside is only x and é. The map must
        // follow the key, and the name must come out with its quote, backslash, slash, newline and
        // tab.
        QTest::newRow("escapes and other scripts")
            << offer("\"\\u0078\\u00e9\\ud83d\\ude00\":{\"id\":\"x\\u00e9\",\"fileName\":"
                     "\"\\u9752\\\"\\\\\\/\\n\\t.txt\",\"size\":0,\"fileType\":\"other\"}");
        // The "files" key nested in "extra" belongs to a skipped value. A reader must step over
        // unknown values of any depth without mistaking their content for its own.
        QTest::newRow("unknown keys") << "{" + info + R"(,"extra":[1,{"files":{}}],"files":{)" +
                R"("k":{"id":"k","fileName":"k","size":3,"fileType":"pdf","x":{"y":[null,true]}}}})";
        // The keys come out as a, b. The place of a is fixed by its first appearance, but its
        // value is the later one with the id "a2".
        QTest::newRow("repeated id: first place, last value")
            << offer(a + R"(,"b":{"id":"b","fileName":"b","size":2,"fileType":"other"},)" +
                     R"("a":{"id":"a2","fileName":"a2","size":3,"fileType":"other"})");
        // The first size has the wrong type but is overruled by the later 4. A reader that refuses
        // at the first bad value would reject an offer the mapping accepts, so the check has to
        // wait for the last one.
        QTest::newRow("repeated key: the last counts")
            << offer(R"("k":{"id":"k","fileName":"k","size":"x","fileType":"other","size":4})");
        // The same rule one level up: the list is replaced by the object that follows it.
        QTest::newRow("repeated files") << "{" + info + R"(,"files":[],"files":{)" + a + "}}";
        QTest::newRow("no file") << offer("");
        // Refused.
        QTest::newRow("malformed") << QByteArray("{x");
        // Only the last closing brace is missing, so every file has already been read when the
        // fault shows.
        QTest::newRow("cut short") << offer(a).chopped(1);
        QTest::newRow("trailing text") << offer(a) + "x";
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("no info") << QByteArray(R"({"files":{)" + a + "}}");
        QTest::newRow("no files") << "{" + info + "}";
        QTest::newRow("files a list") << "{" + info + R"(,"files":[]})";
        QTest::newRow("a file not an object") << offer(R"("k":"k")");
        QTest::newRow("info without alias") << QByteArray(R"({"info":{},"files":{)" + a + "}}");
        QTest::newRow("info port fractional") << QByteArray(R"({"info":{"alias":"a","port":1.5},"files":{)" + a + "}}");
        QTest::newRow("no size") << offer(R"("k":{"id":"k","fileName":"x","fileType":"other"})");
        QTest::newRow("fractional size") << offer(R"("k":{"id":"k","fileName":"x","size":1.5,"fileType":"other"})");
        QTest::newRow("size as text") << offer(R"("k":{"id":"k","fileName":"x","size":"1","fileType":"other"})");
        // This is 2^53 + 2, the next number a double can hold. 2^53 + 1 would round to 2^53 when
        // read as a double and could not be told apart from the largest size allowed.
        QTest::newRow("size past 2^53") << offer(
            R"("k":{"id":"k","fileName":"x","size":9007199254740994,"fileType":"other"})");
        QTest::newRow("numeric id") << offer(R"("k":{"id":1,"fileName":"x","size":1,"fileType":"other"})");
        QTest::newRow("no fileType") << offer(R"("k":{"id":"k","fileName":"x","size":1})");
        QTest::newRow("hash a number") << offer(R"("k":{"id":"k","fileName":"x","size":1,"fileType":"o","hash":2})");
        QTest::newRow("preview null") << offer(
            R"("k":{"id":"k","fileName":"x","size":1,"fileType":"o","preview":null})");
        QTest::newRow("fractional time") << offer(
            R"("k":{"id":"k","fileName":"x","size":1,"fileType":"o","lastModifiedMilli":2.5})");
        // The number overflows a double and makes the text unacceptable, although its key is
        // unknown. Skipped values must therefore still be checked.
        QTest::newRow("huge exponent") << offer(R"("k":{"id":"k","fileName":"a","size":1,"fileType":"o","x":1e400})");
        // Not strict JSON, but taken by QJsonDocument, which the reader then asks.
        QTest::newRow("lone surrogate escaped")
            << offer("\"k\":{\"id\":\"k\",\"fileName\":\"a\\ud800b\",\"size\":1,\"fileType\":\"o\"}");
        QTest::newRow("raw control character") << offer("\"k\":{\"id\":\"k\",\"fileName\":\"a\x01\",\"size\":1,"
                                                        "\"fileType\":\"o\"}");
        QTest::newRow("bad UTF-8") << offer(
            "\"k\":{\"id\":\"k\",\"fileName\":\"a\xff\",\"size\":1,\"fileType\":\"o\"}");
    }
    void offerReaderReadsAsTheRecords()
    {
        QFETCH(QByteArray, body);
        std::optional<PrepareUploadRequestDto> expected;
        try {
            // The record mapping decides what each row should give. The row's name and its group
            // above are not asserted, so a change in the mapping moves the expectation along with
            // it.
            expected = fromJsonText<PrepareUploadRequestDto>(body);
        } catch (const JsonError &) {}
        if (!expected) {
            QVERIFY_THROWS_EXCEPTION(JsonError, readPrepareUploadRequest(body));
            return;
        }
        PrepareUploadRequestDto read;
        // A refusal at this point is a mismatch. It is caught and turned into a failure with its
        // message instead of escaping from the test function.
        try {
            read = readPrepareUploadRequest(body);
        } catch (const JsonError &e) {
            QFAIL(qPrintable(e.message()));
        }
        // Compared on its own first, so that a wrong order of files is reported as such before the
        // whole records are compared.
        QCOMPARE(read.files.keys(), expected->files.keys());
        KVR_COMPARE(read, *expected);
    }

    // The sender reads the answer with the same kind of reader.
    void answerReaderReadsAsTheRecords_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("sorted") << QByteArray(R"({"files":{"a":"t1","b":"t2"},"sessionId":"s"})");
        QTest::newRow("unsorted, repeated, other keys")
            << QByteArray(R"({"sessionId":"s","x":[1e400],"files":{"b":"t2","a":"t1","b":"t3"},"y":null})");
        QTest::newRow("no file") << QByteArray(R"({"files":{},"sessionId":"s"})");
        QTest::newRow("huge exponent elsewhere") << QByteArray(R"({"files":{},"sessionId":"s","x":1e400})");
        // The text stops before its last brace, after both fields have been read in full.
        QTest::newRow("malformed") << QByteArray(R"({"files":{"a":"t1"},"sessionId":"s")");
        QTest::newRow("not an object") << QByteArray(R"(["s"])");
        QTest::newRow("no session") << QByteArray(R"({"files":{"a":"t1"}})");
        QTest::newRow("session a number") << QByteArray(R"({"files":{},"sessionId":1})");
        QTest::newRow("files a list") << QByteArray(R"({"files":[],"sessionId":"s"})");
        QTest::newRow("a token a number") << QByteArray(R"({"files":{"a":1},"sessionId":"s"})");
        QTest::newRow("a token null") << QByteArray(R"({"files":{"a":null},"sessionId":"s"})");
    }
    void answerReaderReadsAsTheRecords()
    {
        QFETCH(QByteArray, body);
        std::optional<PrepareUploadResponseDto> expected;
        try {
            expected = fromJsonText<PrepareUploadResponseDto>(body);
        } catch (const JsonError &) {}
        if (!expected) {
            QVERIFY_THROWS_EXCEPTION(JsonError, readPrepareUploadResponse(body));
            return;
        }
        PrepareUploadResponseDto read;
        try {
            read = readPrepareUploadResponse(body);
        } catch (const JsonError &e) {
            QFAIL(qPrintable(e.message()));
        }
        // The tokens are held sorted by file id, so unlike the offer there is no separate order to
        // compare.
        KVR_COMPARE(read, *expected);
    }

    // The answer's text is written straight from the tokens: byte for byte
    // what the record mapping writes, whatever the ids hold (each text
    // escaped as QJsonDocument escapes it, the ids in the QMap's order).
    void answerTextIsTheRecordsText_data()
    {
        QTest::addColumn<QStringList>("ids");
        const auto u = [](std::initializer_list<char16_t> units) {
            QString s;
            for (char16_t c : units)
                s += QChar(c);
            return s;
        };
        QTest::newRow("one") << QStringList{QStringLiteral("f1")};
        // Ids sort as text, not as numbers: the empty one first, then "10" before "9", "A", "_",
        // "a" and the uuid-like one.
        QTest::newRow("uuids and numbers") << QStringList{QStringLiteral("b7e0c8a2-1"),
                                                          QStringLiteral("10"),
                                                          QStringLiteral("9"),
                                                          QStringLiteral("A"),
                                                          QStringLiteral("a"),
                                                          QStringLiteral("_"),
                                                          QString()};
        QTest::newRow("other scripts") << QStringList{QStringLiteral("青禾渡"), QStringLiteral("é"),
                                                      QStringLiteral("e"),      QStringLiteral("ÿ"),
                                                      QStringLiteral("Ā"),      QStringLiteral("z")};
        // QMap compares UTF-16 units, where 0xd83d comes before 0xe000. Sorting the UTF-8 bytes
        // would turn this round, because U+1F600 begins with 0xf0 and U+E000 with 0xee.
        QTest::newRow("surrogates against the private use area")
            << QStringList{u({0xd83d, 0xde00}), u({0xe000}),         u({0xffff}),
                           u({0xd7ff}),         QStringLiteral("~"), u({0xd800, 0xdc00}) + QStringLiteral("x"),
                           u({0xdbff, 0xdfff}), u({0xfb01})};
        QTest::newRow("escapes") << QStringList{
            QStringLiteral("a\"b"), QStringLiteral("a\\b"), QStringLiteral("a\nb"), u({0x01}), u({0x7f}), u({0x2028})};
        QStringList many;
        // A third each of numbers, names in another script and two-unit strings. 2003 is prime and
        // i stays below it, so the numbers do not repeat. From i = 1025 on the second unit lies
        // past 0xdfff (0xe001), so a high surrogate then stands alone before a private use
        // character.
        for (int i = 0; i < 2000; ++i)
            many << (i % 3 == 0       ? QString::number((i * 7919) % 2003)
                         : i % 3 == 1 ? QStringLiteral("文件") + QString::number(i)
                                      : u({char16_t(0xd83c + i % 2), char16_t(0xdc00 + i)}));
        QTest::newRow("many, mixed") << many;
    }
    void answerTextIsTheRecordsText()
    {
        QFETCH(QStringList, ids);
        PrepareUploadResponseDto answer;
        answer.sessionId = QStringLiteral("s-\"青\"");
        QList<std::pair<QString, QString>> tokens;
        // The ids of a row must be distinct: the map keeps one token per id, while the list keeps
        // every entry.
        for (qsizetype i = 0; i < ids.size(); ++i) {
            // The token carries the index of its id, so a token paired with the wrong id shows in
            // the text even when the ids are in the right order.
            const QString token = QStringLiteral("t") + QString::number(i);
            answer.files.insert(ids.at(i), token);
            tokens.emplace_back(ids.at(i), token);
        }
        const QByteArray text = prepareUploadResponseText(answer.sessionId, tokens);
        // In this text sessionId comes first and files last. The next check relies on that: it
        // skips the 9 characters of ,"files": and drops the final brace, which leaves the object
        // of files alone.
        QCOMPARE(text, toJsonText(answer));
        // The files as QJsonDocument writes them, escapes and key order included.
        QCOMPARE(
            text.sliced(text.indexOf(",\"files\":") + 9).chopped(1),
            QJsonDocument(toJson(answer).value(QStringLiteral("files")).toObject()).toJson(QJsonDocument::Compact));
        // In whatever order the tokens come.
        std::reverse(tokens.begin(), tokens.end());
        QCOMPARE(prepareUploadResponseText(answer.sessionId, tokens), toJsonText(answer));
    }

    void offerRecordsReadAndWrite()
    {
        // The line breaks inside the raw string are part of the text, and the reader has to pass
        // over them as white space.
        const QByteArray body = R"({"info":{"alias":"Pad","version":"2.0","deviceType":"mobile"},
            "files":{"k1":{"id":"k1","fileName":"docs/a.txt","size":5,"fileType":"text/plain"},
                     "k2":{"id":"k2","fileName":"note","size":4,"fileType":"text","preview":"hi"}}})";
        const auto request = fromJsonText<PrepareUploadRequestDto>(body);
        QCOMPARE(request.info.alias, QStringLiteral("Pad"));
        QCOMPARE(request.files.size(), 2);
        QCOMPARE(request.files.value(QStringLiteral("k1")).fileType, FileType::text);
        KVR_COMPARE(request.files.value(QStringLiteral("k2")).preview, std::optional<QString>(QStringLiteral("hi")));
        // Towards a version-2 peer the kind travels as the name's MIME type,
        // so a kind the name does not show is not carried.
        auto expected = request;
        // The name "note" has no extension, so its kind is written as application/octet-stream and
        // read as other. "docs/a.txt" keeps its kind by way of text/plain.
        expected.files[QStringLiteral("k2")].fileType = FileType::other;
        KVR_COMPARE(fromJson<PrepareUploadRequestDto>(toJson(request)), expected);

        const PrepareUploadResponseDto answer{QStringLiteral("s1"), {{QStringLiteral("k1"), QStringLiteral("t1")}}};
        // Going through a QJsonObject sorts the keys, so files stands before sessionId here, the
        // reverse of what prepareUploadResponseText writes.
        QCOMPARE(QJsonDocument(toJson(answer)).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"files":{"k1":"t1"},"sessionId":"s1"})"));
        KVR_COMPARE(fromJson<PrepareUploadResponseDto>(toJson(answer)), answer);
        QVERIFY_THROWS_EXCEPTION(JsonError,
                                 fromJsonText<PrepareUploadResponseDto>(R"({"sessionId":"s","files":{"a":1}})"));
        QVERIFY_THROWS_EXCEPTION(JsonError, fromJsonText<PrepareUploadResponseDto>(R"({"sessionId":"s","files":[]})"));
        QVERIFY_THROWS_EXCEPTION(
            JsonError, fromJsonText<PrepareUploadRequestDto>(R"({"info":{"alias":"a"},"files":{"k":{"id":"k"}}})"));
    }

    void crossFileBytesTravelAsBase64()
    {
        // The length 3 is given explicitly because the data starts with a zero byte, where a plain
        // C string would end.
        CrossFile file{QStringLiteral("id"),
                       QStringLiteral("a.txt"),
                       FileType::text,
                       3,
                       std::nullopt,
                       QStringLiteral("/x/a.txt"),
                       QByteArray("\x00\xffz", 3),
                       5};
        const QJsonObject json = toJson(file);
        // The bytes 00 ff 7a split into the six-bit values 0, 15, 61 and 58, which are the letters
        // A, P, 9 and 6.
        QCOMPARE(json.value(QStringLiteral("bytes")).toString(), QStringLiteral("AP96"));
        // This record writes an absent optional as an explicit null, whereas FileDto leaves the
        // key out. A missing key would read as undefined and fail this check.
        QVERIFY(json.value(QStringLiteral("thumbnail")).isNull());
        KVR_COMPARE(fromJson<CrossFile>(json), file);
        // The text form gives only the number of bytes, so printing a record does not spill the
        // file's content.
        QVERIFY(toString(file).contains(QStringLiteral("bytes: [3 bytes]")));
        QJsonObject bad = json;
        // Spaces and the exclamation mark lie outside the base64 alphabet. Decoding must refuse
        // them, not skip them and return other bytes.
        bad.insert(QStringLiteral("bytes"), QStringLiteral("not base64!"));
        QVERIFY_THROWS_EXCEPTION(JsonError, fromJson<CrossFile>(bad));
    }

    void progressIsKeptPerSessionAndFile()
    {
        Container c;
        auto &progress = c.read(progressProvider);
        QSignalSpy changed(&progress, &NotifierBase::stateChanged);
        progress.setProgress(QStringLiteral("s"), QStringLiteral("a"), 0.5);
        progress.setProgress(QStringLiteral("s"), QStringLiteral("a"), 1.0);
        progress.setProgress(QStringLiteral("s"), QStringLiteral("b"), 0.999);
        progress.setProgress(QStringLiteral("t"), QStringLiteral("a"), 1.0);
        // Each of the four calls signals, the overwriting of file a from 0.5 to 1.0 included.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(progress.getProgress(QStringLiteral("s"), QStringLiteral("b")), 0.999);
        QCOMPARE(progress.getProgress(QStringLiteral("s"), QStringLiteral("zzz")), 0.0);
        // Session s has a at 1.0 and b at 0.999. Only a counts as finished, so nearly complete is
        // not rounded up.
        QCOMPARE(progress.getFinishedCount(QStringLiteral("s")), 1);
        QCOMPARE(progress.getFinishedCount(QStringLiteral("unknown")), 0);
        // The state is offered as nested maps, session id first and file id second.
        QCOMPARE(
            progress.stateVariant().toMap().value(QStringLiteral("s")).toMap().value(QStringLiteral("b")).toDouble(),
            0.999);
        progress.removeSession(QStringLiteral("s"));
        // Removing a session signals once, however many files it held, and leaves session t with
        // its finished file.
        QCOMPARE(changed.count(), 5);
        QCOMPARE(progress.getProgress(QStringLiteral("s"), QStringLiteral("a")), 0.0);
        QCOMPARE(progress.getFinishedCount(QStringLiteral("t")), 1);
    }

    void remainingTime_data()
    {
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("text");
        // The seconds are remaining divided by speed: 3000000 / 20000 = 150, which is 2 minutes
        // 30.
        QTest::newRow("2:30") << qint64(20000) << qint64(3000000) << "2:30";
        // 1000 / 20000 is 0.05 seconds, and the fraction is dropped.
        QTest::newRow("under a second") << qint64(20000) << qint64(1000) << "0:00";
        // 7260 seconds are 121 minutes. Minutes run past 59 because the format has no hours.
        QTest::newRow("no hours") << qint64(1000) << qint64(7260000) << "121:00";
        QTest::newRow("padded seconds") << qint64(1) << qint64(65) << "1:05";
    }
    void remainingTime()
    {
        QFETCH(qint64, speed);
        QFETCH(qint64, remaining);
        QFETCH(QString, text);
        QCOMPARE(ProgressNotifier::getRemainingTime(speed, remaining), text);
    }
    // A speed of zero has no remaining time, so it is reported as an error; a caller has to rule
    // it out before asking.
    void remainingTimeRefusesZeroSpeed() { QVERIFY_THROWS_EXCEPTION(Error, ProgressNotifier::getRemainingTime(0, 10)); }

    void smallFileQuestions()
    {
        QVERIFY(isApkFile(QStringLiteral("App.APK")));
        // The name still counts with something after ".apk", but the bare word "apk" below does
        // not, since the dot is required.
        QVERIFY(isApkFile(QStringLiteral("x.apk.1")));
        QVERIFY(!isApkFile(QStringLiteral("apk")));
        QVERIFY(supportOpenFile(QStringLiteral("/a/Photo.JPG")));
        QVERIFY(supportOpenFile(QStringLiteral("x.log")));
        QVERIFY(!supportOpenFile(QStringLiteral("a.pdf")));
        // Without a dot the word is a file name, not an extension, so it cannot be opened on that
        // ground.
        QVERIFY(!supportOpenFile(QStringLiteral("jpg")));
    }

    void privatePlaces()
    {
        // Has to exist before the first path is asked for, because the expected folders below lie
        // inside it.
        test::IsolatedHome home;
        const QString helper = generateCacheFileHelperDir(QStringLiteral("a.pdf"));
        QVERIFY(helper.startsWith(home.appSupportDir() + QStringLiteral("/file_helper/")));
        QVERIFY(helper.endsWith(QStringLiteral("/a.pdf")));
        // The folder is created along with the path, so a caller can write the file at once.
        QVERIFY(QFileInfo(QFileInfo(helper).path()).isDir());

        const QString written = saveFileStr(QStringLiteral("n.txt"), QStringLiteral("第一"));
        QCOMPARE(written, home.appSupportDir() + QStringLiteral("/n.txt"));
        // The first text takes six bytes and this one three. Writing over the old file without
        // cutting it short would leave a remainder that the read below would show.
        saveFileStr(QStringLiteral("n.txt"), QStringLiteral("二"));
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("二"));

        QCOMPARE(CachePaths::docPath(), home.appSupportDir());
        // This cache lies in the system's temporary folder, outside the isolated home, unlike
        // tempCachePath below.
        QCOMPARE(CachePaths::clipboardCachePath(),
                 QDir::tempPath() + QStringLiteral("/com.tovrelm.kvr/cache/clipboard"));
        QVERIFY(QFileInfo(CachePaths::clipboardCachePath()).isDir());
        QVERIFY(CachePaths::tempCachePath().startsWith(home.path()));

        // No path and a missing file both give an empty result instead of an error, so callers
        // must test before using the time.
        QVERIFY(!getFileLastModified(std::nullopt));
        QVERIFY(!getFileLastModifiedMilli(home.path() + QStringLiteral("/missing")));
        QVERIFY(getFileLastModifiedMilli(written));
    }

    void countsOnlyRegularFiles()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        // The folders come first, because opening a QFile for writing does not create the ones
        // above it.
        d.mkpath(QStringLiteral("a/b"));
        for (const char *name : {"x", "a/y", "a/b/z", "a/b/.hidden"}) {
            QFile f(d.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(d.filePath(QStringLiteral("x")), d.filePath(QStringLiteral("link"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("a")), d.filePath(QStringLiteral("dirlink"))));
        // The four are x, a/y, a/b/z and the hidden file. The link to x must not add one, and
        // following dirlink would count the three files under a again.
        QCOMPARE(countFilesRecursively(dir.path()), 4);
    }

    void receiveFolderFollowsTheSettings()
    {
        // Clears what an earlier user of the service may have left. A failing QCOMPARE returns
        // from the function before the reset at its end, so that one alone would not do.
        PersistenceService::resetForTests();
        test::IsolatedHome home;
        // Comes after the isolated home, so that the service starts from its empty settings and
        // not from those of the person running the test.
        auto service = PersistenceService::initialize();
        Container c({overrideWith(persistenceProvider, service),
                     overrideWith(deviceRawInfoProvider,
                                  DeviceInfoResult{QStringLiteral("id"), DeviceType::desktop, QStringLiteral("Linux"),
                                                   QStringLiteral("pc")})});
        // With no destination chosen yet, the default folder is the answer, written with forward
        // slashes.
        QCOMPARE(getUserFileSaveDir(c), getDefaultDestinationDirectory());
        QVERIFY(!getUserFileSaveDir(c).contains(QLatin1Char('\\')));
        // The same container is asked again after the change, so the folder must be worked out
        // from the current settings and not kept from the first call.
        c.read(settingsProvider).setDestination(home.path() + QStringLiteral("/chosen"));
        QCOMPARE(getUserFileSaveDir(c), home.path() + QStringLiteral("/chosen"));
        PersistenceService::resetForTests();
    }
};

// Starts a QCoreApplication, so the cases run without a display. The moc file is included below
// because the Q_OBJECT class is defined in a source file and its generated code needs that
// definition.
QTEST_GUILESS_MAIN(TestTransferRecords)
#include "tst_transfer_records.moc"
