#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>
#include <QHash>

namespace kvr {

class Container;
class ServerNotifier;

// The message routes: a text from a peer goes on the clipboard and into the
// conversation with that peer; a clipboard content goes on the clipboard and
// into the clipboard history (sync-clipboard under this device's permission
// rules); a peer asks the user whether it may sync its clipboard.
class MessageController {
public:
    explicit MessageController(ServerNotifier &server) : m_server(server) {}

    QFuture<HttpServerResponse> directMessage(const HttpServerRequest &request);
    QFuture<HttpServerResponse> syncClipboard(const HttpServerRequest &request);
    QFuture<HttpServerResponse> requestClipboardSetting(const HttpServerRequest &request);

    // Permission questions open at once, from all devices; one more is
    // refused (503), as is a second one of the same device (409).
    static constexpr qsizetype kMaxQuestions = 8;

private:
    Container &container() const;
    // Opens the question; it goes, unanswered and with nothing stored, when
    // the asking request's connection ends (`ended` with true).
    QFuture<HttpServerResponse> askPermission(const QString &alias, const QString &did, QFuture<bool> ended);
    static HttpServerResponse allowedAnswer(bool allowed);

    ServerNotifier &m_server;
    // The open permission question of each asking device id.
    struct Question {
        quint64 ticket = 0;
        int dialogId = 0; // on the navigator
    };
    QHash<QString, Question> m_questions;
    quint64 m_lastQuestion = 0;
};

} // namespace kvr
