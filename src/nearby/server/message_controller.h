#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>
#include <QHash>

#include <chrono>

namespace kvr {

class Container;
class ServerNotifier;

// The message routes: a text from a peer goes on the clipboard and into the
// conversation with that peer; a clipboard content goes on the clipboard and
// into the clipboard history (sync-clipboard under this device's permission
// rules); a peer asks the user whether it may sync its clipboard. A text or
// a clipboard content from a sender that cannot prove to be the known device
// it names is taken all the same, marked with the address it came from
// (unprovenSenderAddress).
class MessageController {
public:
    explicit MessageController(ServerNotifier &server) : m_server(server) {}

    QFuture<HttpServerResponse> directMessage(const HttpServerRequest &request);
    QFuture<HttpServerResponse> syncClipboard(const HttpServerRequest &request);
    QFuture<HttpServerResponse> requestClipboardSetting(const HttpServerRequest &request);

    // Permission questions waiting for the user from devices this one does
    // not keep (see isKeptDevice): one per address and so many in all; one
    // more is refused (503). A kept device is asked whatever others wait.
    // A device asks one question at a time: a second is refused (409). A
    // question left unanswered goes after questionTimeout, answered 408 and
    // with nothing stored.
    static constexpr qsizetype kMaxQuestions = 8;
    static inline std::chrono::milliseconds questionTimeout = std::chrono::minutes(2);

private:
    Container &container() const;
    // Opens the question; it goes, unanswered and with nothing stored, when
    // the asking request's connection ends (`ended` with true) or when it
    // waited too long.
    QFuture<HttpServerResponse> askPermission(const QString &alias, const QString &did, const QString &address,
                                              bool kept, QFuture<bool> ended);
    // Whether a device that is not kept may open another question from the address.
    bool strangerMayAsk(const QString &address) const;
    static HttpServerResponse allowedAnswer(bool allowed);

    ServerNotifier &m_server;
    // The open permission question of each asking device id.
    struct Question {
        quint64 ticket = 0;
        int dialogId = 0; // on the navigator
        QString address;
        bool kept = false;    // the asking device is one this device keeps
        bool expired = false; // taken back for want of an answer
    };
    QHash<QString, Question> m_questions;
    quint64 m_lastQuestion = 0;
};

} // namespace kvr
