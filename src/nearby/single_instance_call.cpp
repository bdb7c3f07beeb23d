#include "nearby/single_instance_call.h"

#include "nearby/api_route.h"
#include "nearby/http/http_client_set.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvr {

namespace {

// Whether anything on this host accepts connections on `port`. A refusal on
// loopback comes at once, so a start with no instance running learns it
// without starting the network thread and TLS for the question. When in
// doubt, the answer is yes and the call itself finds out.
bool anythingListensOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = errno;
        pollfd connecting{fd, POLLOUT, 0};
        if (error == EINPROGRESS && ::poll(&connecting, 1, 100) == 1) {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = 0;
        }
    }
    ::close(fd);
    return error != ECONNREFUSED;
}

} // namespace

std::optional<HttpError> callShowOnRunningInstance(int port, bool https, const QString &showToken,
                                                   const StoredSecurityContext &security)
{
    if (!anythingListensOn(port)) {
        return HttpError(HttpError::Kind::connection, ErrorKind::refused,
                         QStringLiteral("Nothing listens on port %1").arg(port));
    }
    const auto client = createLanHttpClient(std::chrono::milliseconds(100), security);
    HttpRequest request;
    request.method = "POST";
    request.url = targetRaw(ApiRoute::show, QStringLiteral("127.0.0.1"), port, https) + QLatin1Char('?') +
        encodeQuery({{QStringLiteral("token"), showToken}});
    // The running instance answers at once; one that accepts the connection
    // but never answers must not hold this start-up forever.
    try {
        client->sendAndWait(std::move(request), std::chrono::seconds(2));
    } catch (const HttpError &failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace kvr
