// The local-network conversation between two full instances of the
// application on two test hosts, driven through their screens only: texts
// typed and sent with Enter, files and a folder chosen in the chat input's
// file dialogs and received on the other side, the previews of what arrived,
// a failed text sent again, a file that cannot be read failing on both sides
// and sent again, and clearing and deleting the conversation.
// Needs root and the ip tool; run it inside `unshare -n`.

#include "support/host_process.h"
#include "support/test_hosts.h"

#include "../media/y4m_video.h"
#include "e2e_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kvr::test::HostProcess;
using kvr::test::TestHosts;
using namespace kvr::test::e2e;

namespace {

const QString kAliasA = QStringLiteral("Alpha");
const QString kAliasB = QStringLiteral("Bravo");

} // namespace

class ChatE2ETest : public QObject, public kvr::test::e2e::PeerHosts {
    Q_OBJECT

    std::unique_ptr<HostProcess> m_a;
    std::unique_ptr<HostProcess> m_b;
    QString m_model;

    static QStringList shown(HostProcess &peer, const QString &prefix)
    {
        return answerList(peer.command(QStringLiteral("names ") + prefix));
    }
    static QString subtitle(HostProcess &peer)
    {
        return prop(peer, QStringLiteral("deviceRowSubtitle"), QStringLiteral("text"));
    }

    // Opens the conversation with `alias` from its row in the connections list.
    void openConversation(HostProcess &peer, const QString &alias)
    {
        PEER_OK(peer, QStringLiteral("click deviceRow_") + alias);
        PEER_OK(peer, QStringLiteral("wait localChatPage"));
        QTRY_COMPARE(prop(peer, QStringLiteral("localChatTitle"), QStringLiteral("text")),
                     QStringLiteral("%1(%2)").arg(alias, m_model));
    }

    // Opens the chat input's file picker at `folder`, typed into its
    // location field (Ctrl+L); Enter on a file's path chooses that file.
    void openPicker(HostProcess &peer, const QString &location)
    {
        PEER_OK(peer, QStringLiteral("click chatInputPicker_file"));
        PEER_OK(peer, QStringLiteral("wait filePickerList"));
        PEER_OK(peer, QStringLiteral("key Ctrl+L"));
        PEER_OK(peer, QStringLiteral("key Ctrl+A"));
        PEER_OK(peer, QStringLiteral("type ") + location);
        PEER_OK(peer, QStringLiteral("key Return"));
    }
    void pickFile(HostProcess &peer, const QString &path)
    {
        openPicker(peer, path);
        PEER_OK(peer, QStringLiteral("waitgone filePickerList"));
    }
    // Picks a folder in the folder dialog: the way to its parent typed into
    // the location field, then the folder chosen in the list and opened.
    void pickFolder(HostProcess &peer, const QString &path)
    {
        const QFileInfo folder(path);
        PEER_OK(peer, QStringLiteral("click chatInputPicker_folder"));
        PEER_OK(peer, QStringLiteral("wait folderDialogDelegate0"));
        PEER_OK(peer, QStringLiteral("key Ctrl+L"));
        PEER_OK(peer, QStringLiteral("key Ctrl+A"));
        PEER_OK(peer, QStringLiteral("type ") + folder.absolutePath());
        PEER_OK(peer, QStringLiteral("key Return"));
        PEER_OK(peer, QStringLiteral("clicktext ") + folder.fileName());
        // Qt's own dialogs speak Chinese.
        PEER_OK(peer, QStringLiteral("clicktext 打开"));
        PEER_OK(peer, QStringLiteral("waitgone fileDialogListView"));
    }

public:
    ChatE2ETest() : PeerHosts(QStringLiteral("10.79.0")) {}

private slots:
    void initTestCase()
    {
        if (const QString reason = TestHosts::unavailableReason(); !reason.isEmpty())
            KVR_SKIP_MISSING_TOOL(reason);
        startPeerPair(m_a, kAliasA, m_b, kAliasB);
        if (QTest::currentTestFailed())
            return;
        // Both run on this machine, so each announces the model the other shows.
        m_model = answerValue(m_b->command(QStringLiteral("state deviceFullInfoProvider")))
                      .toObject()
                      .value(QStringLiteral("deviceModel"))
                      .toString();
        QVERIFY(!m_model.isEmpty());
        PEER_OK(*m_a, QStringLiteral("wait deviceRow_") + kAliasB);
        PEER_OK(*m_b, QStringLiteral("wait deviceRow_") + kAliasA);
    }

    // A test that failed while one program was stopped leaves it stopped.
    void init()
    {
        if (!m_a || !m_b)
            QSKIP("a program of the pair is not running after an earlier failure");
    }

    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
    }

    // A opens the empty conversation with B and sends a text with Enter: it
    // shows on both sides, arrives (no dots, no retry), lands on B's
    // clipboard and becomes each row's last message. A modifier with Enter
    // adds a line break at the end instead; a text of more than 20 lines
    // shows "更多" on B, which opens the whole text.
    void textsBothWays()
    {
        openConversation(*m_a, kAliasB);
        PEER_OK(*m_a, QStringLiteral("waittext 没有记录"));
        QCOMPARE(shownMessages(*m_a), QStringList());

        const QString hello = QStringLiteral("你好，Bravo");
        PEER_OK(*m_a, QStringLiteral("click chatInputField"));
        PEER_OK(*m_a, QStringLiteral("type ") + hello);
        PEER_OK(*m_a, QStringLiteral("key Return"));
        QCOMPARE(prop(*m_a, QStringLiteral("chatInputField"), QStringLiteral("text")), QString());
        PEER_OK(*m_a, QStringLiteral("waittext ") + hello);
        PEER_OK(*m_a, QStringLiteral("waitnotext 没有记录"));
        const QString id = awaitTextMessageId(*m_a, hello);
        QVERIFY2(!id.isEmpty(), qPrintable(m_a->command(QStringLiteral("texts"))));
        QTRY_COMPARE(prop(*m_a, QStringLiteral("localChatMessage_") + id, QStringLiteral("status")),
                     QStringLiteral("1"));
        QCOMPARE(shown(*m_a, QStringLiteral("messageRetry_")), QStringList());
        QCOMPARE(shown(*m_a, QStringLiteral("messageSending_")), QStringList());
        QTRY_COMPARE(answerValue(m_b->command(QStringLiteral("clipboard"))).toString(), hello);
        QTRY_COMPARE(subtitle(*m_a), hello);
        QTRY_COMPARE(subtitle(*m_b), hello);

        openConversation(*m_b, kAliasA);
        PEER_OK(*m_b, QStringLiteral("waittext ") + hello);
        QCOMPARE(awaitTextMessageId(*m_b, hello), id);

        // Shift+Enter: a line break at the end, nothing sent.
        QStringList lines;
        for (int i = 1; i <= 21; ++i)
            lines << QStringLiteral("第%1行").arg(i);
        PEER_OK(*m_a, QStringLiteral("click chatInputField"));
        for (int i = 0; i < lines.size(); ++i) {
            PEER_OK(*m_a, QStringLiteral("type ") + lines[i]);
            if (i + 1 < lines.size())
                PEER_OK(*m_a, QStringLiteral("key Shift+Return"));
            if (i == 0) {
                QCOMPARE(prop(*m_a, QStringLiteral("chatInputField"), QStringLiteral("text")),
                         lines[0] + QStringLiteral("\n"));
                QCOMPARE(shownMessages(*m_a), QStringList{id});
            }
        }
        const QString longText = lines.join(QLatin1Char('\n'));
        QCOMPARE(prop(*m_a, QStringLiteral("chatInputField"), QStringLiteral("text")), longText);
        PEER_OK(*m_a, QStringLiteral("key Return"));
        QTRY_COMPARE(shownMessages(*m_b).size(), 2);
        PEER_OK(*m_b, QStringLiteral("wait textPreviewMore"));
        PEER_OK(*m_b, QStringLiteral("click textPreviewMore"));
        PEER_OK(*m_b, QStringLiteral("wait textPreviewPage"));
        QCOMPARE(prop(*m_b, QStringLiteral("textPreviewBody"), QStringLiteral("text")), longText);
        PEER_OK(*m_b, QStringLiteral("click textPreviewBack"));
        PEER_OK(*m_b, QStringLiteral("waitgone textPreviewPage"));
        // The row shows the text's start on one line.
        QTRY_VERIFY2(subtitle(*m_b).startsWith(lines[0] + lines[1]), qPrintable(subtitle(*m_b)));
    }

    // B's program stops; A's text fails and offers a retry. Once B runs
    // again, the retry delivers it under the same id.
    void failedTextIsSentAgain()
    {
        m_b.reset();
        const QString later = QStringLiteral("稍后再试");
        PEER_OK(*m_a, QStringLiteral("click chatInputField"));
        PEER_OK(*m_a, QStringLiteral("type ") + later);
        PEER_OK(*m_a, QStringLiteral("key Return"));
        PEER_OK(*m_a, QStringLiteral("waittext ") + later);
        const QString id = awaitTextMessageId(*m_a, later);
        QVERIFY(!id.isEmpty());
        PEER_OK(*m_a, QStringLiteral("wait messageRetry_%1 10000").arg(id));
        QCOMPARE(prop(*m_a, QStringLiteral("localChatMessage_") + id, QStringLiteral("status")), QStringLiteral("-1"));
        QCOMPARE(shown(*m_a, QStringLiteral("messageSending_")), QStringList());

        // B comes back with its history and opens the conversation again.
        m_b = startPeer(QStringLiteral("b"), kAliasB);
        QVERIFY2(m_b->waitFor(QStringLiteral("ready"), 20000).startsWith(QLatin1String("ready")),
                 qPrintable(m_b->tail()));
        QVERIFY(m_b->command(QStringLiteral("waitdevice ") + kAliasA + QStringLiteral(" 10000"), 15000)
                    .startsWith(QLatin1String("ok")));
        openConversation(*m_b, kAliasA);
        QVERIFY(textMessageId(*m_b, later).isEmpty());

        PEER_OK(*m_a, QStringLiteral("click messageRetry_") + id);
        PEER_OK(*m_a, QStringLiteral("waitgone messageRetry_%1 10000").arg(id));
        QTRY_COMPARE(prop(*m_a, QStringLiteral("localChatMessage_") + id, QStringLiteral("status")),
                     QStringLiteral("1"));
        PEER_OK(*m_b, QStringLiteral("waittext ") + later);
        QCOMPARE(awaitTextMessageId(*m_b, later), id);
        QTRY_COMPARE(subtitle(*m_b), later);
    }

    // A picks two files with the file dialog, one after the other, and a
    // folder with the folder dialog; they wait in the outbox strip, and Enter
    // on the empty field offers them to B. B accepts; the files arrive byte
    // for byte and both timelines show them: the picture, the video and the
    // files. On B the video and the picture open the gallery, the text file
    // its viewer.
    void filesFromThePickers()
    {
        const QString picture = sourceDir() + QStringLiteral("/dot.png");
        const QString clip = sourceDir() + QStringLiteral("/clip.mp4");
        const QString note = sourceDir() + QStringLiteral("/album/note.txt");
        QDir().mkpath(sourceDir() + QStringLiteral("/album"));
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(30, 140, 60));
        QVERIFY(image.save(picture));
        // A YUV4MPEG2 stream, which the player plays whatever the file's name.
        QVERIFY(kvr::test::writeSolidY4m(clip, QColor(200, 40, 40), 32, 24, 10, 10));
        {
            QFile file(note);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("青禾渡的笔记\n第二行\n").toUtf8());
        }

        PEER_OK(*m_a, QStringLiteral("waitgone chatInputOutbox"));
        pickFile(*m_a, picture);
        pickFile(*m_a, clip);
        pickFolder(*m_a, sourceDir() + QStringLiteral("/album"));
        PEER_OK(*m_a, QStringLiteral("wait chatInputOutbox"));
        QTRY_COMPARE(answerList(m_a->command(QStringLiteral("outbox"))).size(), 3);
        QStringList outbox = answerList(m_a->command(QStringLiteral("outbox")));
        outbox.sort();
        QCOMPARE(
            outbox,
            (QStringList{QStringLiteral("album/note.txt"), QStringLiteral("clip.mp4"), QStringLiteral("dot.png")}));
        // The strip shows the three.
        QTRY_COMPARE(prop(*m_a, QStringLiteral("chatInputOutboxList"), QStringLiteral("count")), QStringLiteral("3"));

        const QStringList before = shownMessages(*m_a);
        PEER_OK(*m_a, QStringLiteral("click chatInputField"));
        PEER_OK(*m_a, QStringLiteral("key Return"));
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        QCOMPARE(prop(*m_b, QStringLiteral("receiveSenderAlias"), QStringLiteral("text")), kAliasA);
        PEER_OK(*m_b, QStringLiteral("waittext 想要发送给你 3 个文件。"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        PEER_OK(*m_b, QStringLiteral("waitgone receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage 20000"));
        PEER_OK(*m_a, QStringLiteral("waitgone progressPage 10000"));
        const QMap<QString, QByteArray> expected{{QStringLiteral("dot.png"), sha256Of(picture)},
                                                 {QStringLiteral("clip.mp4"), sha256Of(clip)},
                                                 {QStringLiteral("album/note.txt"), sha256Of(note)}};
        QTRY_COMPARE(filesBelow(receiveDir(QStringLiteral("b"))), expected);
        QCOMPARE(m_a->command(QStringLiteral("outbox")), QStringLiteral("ok []"));

        // Both timelines show a picture, a video and a file.
        for (HostProcess *peer : {m_a.get(), m_b.get()}) {
            QTRY_COMPARE(shown(*peer, QStringLiteral("messageImage_")).size(), 1);
            QTRY_COMPARE(shown(*peer, QStringLiteral("messageVideo_")).size(), 1);
            QTRY_COMPARE(shown(*peer, QStringLiteral("messageFile_")).size(), 1);
        }
        QCOMPARE(shownMessages(*m_a).size(), before.size() + 3);

        PEER_OK(*m_b, QStringLiteral("click ") + shown(*m_b, QStringLiteral("messageVideo_")).first());
        PEER_OK(*m_b, QStringLiteral("wait mediaGalleryPage"));
        PEER_OK(*m_b, QStringLiteral("wait videoPlayer"));
        QTest::qWait(300);
        QCOMPARE(shown(*m_b, QStringLiteral("videoError")), QStringList());
        PEER_OK(*m_b, QStringLiteral("click mediaGalleryClose"));
        PEER_OK(*m_b, QStringLiteral("waitgone mediaGalleryPage"));

        PEER_OK(*m_b, QStringLiteral("click ") + shown(*m_b, QStringLiteral("messageImage_")).first());
        PEER_OK(*m_b, QStringLiteral("wait mediaGalleryPage"));
        PEER_OK(*m_b, QStringLiteral("wait imagePreview"));
        PEER_OK(*m_b, QStringLiteral("click mediaGalleryClose"));
        PEER_OK(*m_b, QStringLiteral("waitgone mediaGalleryPage"));

        PEER_OK(*m_b, QStringLiteral("click ") + shown(*m_b, QStringLiteral("messageFile_")).first());
        PEER_OK(*m_b, QStringLiteral("wait textTilePreviewPage"));
        QTRY_COMPARE(prop(*m_b, QStringLiteral("textTilePreviewText"), QStringLiteral("text")),
                     QStringLiteral("青禾渡的笔记\n第二行\n"));
        PEER_OK(*m_b, QStringLiteral("click textTilePreviewBack"));
        PEER_OK(*m_b, QStringLiteral("waitgone textTilePreviewPage"));
    }

    // A chooses three files at once in the picker (a click and a
    // Shift-click) and one of them is deleted before they go. B accepts; the
    // two others arrive, and as soon as A's uploads have ended B's progress
    // page says so, with the missing file failed, without A's user doing
    // anything. A's timeline shows that file as failed with a retry, which
    // sends it again once it is back.
    void aFileThatCannotBeReadFailsOnBothSides()
    {
        const QString folder = sourceDir() + QStringLiteral("/batch");
        QDir().mkpath(folder);
        const QMap<QString, QByteArray> contents{{QStringLiteral("p1.txt"), "第一份"},
                                                 {QStringLiteral("p2.txt"), "第二份"},
                                                 {QStringLiteral("p3.txt"), "第三份"}};
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            QFile file(folder + QLatin1Char('/') + it.key());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        openPicker(*m_a, folder);
        PEER_OK(*m_a, QStringLiteral("click filePickerEntry_p1.txt"));
        PEER_OK(*m_a, QStringLiteral("shiftclick filePickerEntry_p3.txt"));
        QCOMPARE(prop(*m_a, QStringLiteral("filePickerCount"), QStringLiteral("text")),
                 QStringLiteral("已选择 3 个文件"));
        PEER_OK(*m_a, QStringLiteral("click filePickerOpen"));
        PEER_OK(*m_a, QStringLiteral("waitgone filePickerList"));
        QTRY_COMPARE(answerList(m_a->command(QStringLiteral("outbox"))).size(), 3);
        QVERIFY(QFile::remove(folder + QStringLiteral("/p2.txt")));

        PEER_OK(*m_a, QStringLiteral("click chatInputField"));
        PEER_OK(*m_a, QStringLiteral("key Return"));
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("waittext 想要发送给你 3 个文件。"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        PEER_OK(*m_a, QStringLiteral("waittext 已完成，但发生错误 20000"));
        PEER_OK(*m_b, QStringLiteral("waittext 已完成，但发生错误 20000"));
        const QStringList statuses{prop(*m_b, QStringLiteral("progressFileStatus_0"), QStringLiteral("text")),
                                   prop(*m_b, QStringLiteral("progressFileStatus_1"), QStringLiteral("text")),
                                   prop(*m_b, QStringLiteral("progressFileStatus_2"), QStringLiteral("text"))};
        QCOMPARE(statuses, (QStringList{QStringLiteral("完成"), QStringLiteral("错误"), QStringLiteral("完成")}));
        // Both count what arrived.
        for (HostProcess *peer : {m_a.get(), m_b.get()})
            QTRY_COMPARE(prop(*peer, QStringLiteral("progressFilesLine"), QStringLiteral("text")),
                         QStringLiteral("文件：2 / 3"));
        PEER_OK(*m_b, QStringLiteral("wait progressFileError_1"));
        const QMap<QString, QByteArray> received = filesBelow(receiveDir(QStringLiteral("b")));
        QCOMPARE(received.value(QStringLiteral("p1.txt")), sha256Of(folder + QStringLiteral("/p1.txt")));
        QCOMPARE(received.value(QStringLiteral("p3.txt")), sha256Of(folder + QStringLiteral("/p3.txt")));
        QVERIFY(!received.contains(QStringLiteral("p2.txt")));

        // Both leave their pages; A's conversation marks the missing file.
        PEER_OK(*m_b, QStringLiteral("click progressLeave"));
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage"));
        PEER_OK(*m_a, QStringLiteral("click progressLeave"));
        PEER_OK(*m_a, QStringLiteral("waitgone progressPage"));
        QTRY_COMPARE(shown(*m_a, QStringLiteral("messageRetry_")).size(), 1);
        const QString failed =
            shown(*m_a, QStringLiteral("messageRetry_")).first().mid(QStringLiteral("messageRetry_").size());
        QCOMPARE(prop(*m_a, QStringLiteral("localChatMessage_") + failed, QStringLiteral("status")),
                 QStringLiteral("-1"));
        QCOMPARE(prop(*m_a, QStringLiteral("localChatMessage_") + failed, QStringLiteral("fileName")),
                 QStringLiteral("p2.txt"));

        // The file is back; the retry sends it.
        {
            QFile file(folder + QStringLiteral("/p2.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents.value(QStringLiteral("p2.txt")));
        }
        PEER_OK(*m_a, QStringLiteral("click messageRetry_") + failed);
        PEER_OK(*m_b, QStringLiteral("wait receivePage 10000"));
        PEER_OK(*m_b, QStringLiteral("waittext 想要发送给你一个文件。"));
        PEER_OK(*m_b, QStringLiteral("click receiveAcceptButton"));
        QTRY_COMPARE(filesBelow(receiveDir(QStringLiteral("b"))).value(QStringLiteral("p2.txt")),
                     sha256Of(folder + QStringLiteral("/p2.txt")));
        PEER_OK(*m_b, QStringLiteral("waitgone progressPage 20000"));
        PEER_OK(*m_a, QStringLiteral("waitgone progressPage 10000"));
    }

    // Each side empties the conversation from its settings page (A cancels
    // the first time); the rows then say "暂无消息". Deleting the conversation
    // returns home, the row is gone and so is the conversation beside it.
    void clearAndDeleteTheConversation()
    {
        for (HostProcess *peer : {m_a.get(), m_b.get()}) {
            const bool first = peer == m_a.get();
            PEER_OK(*peer, QStringLiteral("click localChatSettings"));
            PEER_OK(*peer, QStringLiteral("wait chatSettingPage"));
            if (first) {
                PEER_OK(*peer, QStringLiteral("click chatSettingClear"));
                PEER_OK(*peer, QStringLiteral("wait deleteMsgAlertText"));
                QCOMPARE(prop(*peer, QStringLiteral("deleteMsgAlertText"), QStringLiteral("text")),
                         QStringLiteral("是否清空会话记录"));
                PEER_OK(*peer, QStringLiteral("click deleteMsgAlertCancel"));
                PEER_OK(*peer, QStringLiteral("waitgone deleteMsgAlertText"));
                PEER_OK(*peer, QStringLiteral("wait chatSettingPage"));
                QVERIFY(subtitle(*peer) != QStringLiteral("暂无消息"));
            }
            PEER_OK(*peer, QStringLiteral("click chatSettingClear"));
            PEER_OK(*peer, QStringLiteral("wait deleteMsgAlertText"));
            PEER_OK(*peer, QStringLiteral("click deleteMsgAlertConfirm"));
            PEER_OK(*peer, QStringLiteral("waitgone chatSettingPage"));
            PEER_OK(*peer, QStringLiteral("wait localChatPage"));
            PEER_OK(*peer, QStringLiteral("waittext 没有记录"));
            QCOMPARE(shownMessages(*peer), QStringList());
            QTRY_COMPARE(subtitle(*peer), QStringLiteral("暂无消息"));
        }
        // The received files stay unless asked for.
        QCOMPARE(filesBelow(receiveDir(QStringLiteral("b"))).size(), 6);

        // B leaves, so its announcements do not bring the row back.
        m_b.reset();
        PEER_OK(*m_a, QStringLiteral("click localChatSettings"));
        PEER_OK(*m_a, QStringLiteral("wait chatSettingPage"));
        PEER_OK(*m_a, QStringLiteral("click chatSettingDelete"));
        PEER_OK(*m_a, QStringLiteral("wait confirmDialogText"));
        PEER_OK(*m_a, QStringLiteral("waittext 确定要删除会话吗？"));
        PEER_OK(*m_a, QStringLiteral("click confirmDialogConfirm"));
        PEER_OK(*m_a, QStringLiteral("waitgone chatSettingPage"));
        QTRY_COMPARE(m_a->command(QStringLiteral("nav")), QStringLiteral("ok []"));
        PEER_OK(*m_a, QStringLiteral("waitgone deviceRow_") + kAliasB);
        // The right pane no longer shows the deleted conversation.
        PEER_OK(*m_a, QStringLiteral("waitgone localChatPage"));
    }
};

QTEST_GUILESS_MAIN(ChatE2ETest)
#include "tst_chat_e2e.moc"
