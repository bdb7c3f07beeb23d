#pragma once

#include "nearby/api_route.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

namespace kvr {
class Container;
class LanHttpClient;
} // namespace kvr

namespace kvr::test {

// An answer of the LAN server, its failures included: the status and the body.
struct Reply {
    int status = 0;
    QByteArray body;
};

// The address of a route of the LAN server on 127.0.0.1:`port`, with an
// optional query.
QString localRouteUrl(int port, ApiRoute route, const QString &query = {});

// A JSON POST as a sender makes it (127.0.0.1, through the session client of
// `container`); a refusal is answered as a Reply too, with its status.
QFuture<Reply> postAsSender(Container &container, const QString &url, const QByteArray &body);

// The same through the given client (a peer presenting its own certificate).
QFuture<Reply> postWith(const std::shared_ptr<LanHttpClient> &client, const QString &url, const QByteArray &body);

// A POST over plain HTTP to the LAN server at `url` (on 127.0.0.1) from
// another loopback address, as a host there makes it: its answer once the
// server closes the connection, or status 0 when there was none.
Reply postFromAddress(const QString &source, const QString &url, const QByteArray &body);

} // namespace kvr::test
