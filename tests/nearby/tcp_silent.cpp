// Listens on TCP ports of one address and never takes a connection: a peer
// that connects is let in by the kernel and never answered, as by a server
// that hangs. Run it in a test host's network namespace.
//
//   tcp_silent --address IP --ports P1,P2,...
//
// Prints "ready" once every port listens, then runs until it is killed.
// Exit code 1 when a port cannot be taken.

#include "tool_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    const char *address = toolOption(argc, argv, "--address", nullptr);
    const char *ports = toolOption(argc, argv, "--ports", nullptr);
    if (!address || !ports) {
        std::fprintf(stderr, "usage: tcp_silent --address IP --ports P1,P2,...\n");
        return 2;
    }
    std::stringstream list(ports);
    std::string port;
    while (std::getline(list, port, ',')) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(std::uint16_t(std::atoi(port.c_str())));
        ::inet_pton(AF_INET, address, &at.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) < 0 || ::listen(fd, 1024) < 0) {
            std::perror("listen");
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
