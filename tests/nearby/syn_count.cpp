// Counts the connection attempts (TCP SYNs) that reach a test host, per
// address of the host they were aimed at, as they come off the wire: also
// those to an address where nobody listens (the kernel refuses them). Run it
// as root in a test host's network namespace.
//
//   syn_count
//
// Prints "ready" once it counts; then, one command a line on standard
// input: "stats" answers "ok ADDRESS=N ..." (every address that was aimed
// at), "quit" (or the end of input) ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

int main()
{
    // Every TCP segment that reaches this host, with its IP header.
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_TCP);
    if (fd < 0) {
        std::perror("socket");
        return 1;
    }
    std::map<std::string, long> syns;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string input;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        if (p[0].revents & POLLIN) {
            unsigned char packet[65536];
            const ssize_t n = ::recv(fd, packet, sizeof packet, 0);
            const auto *ip = reinterpret_cast<const iphdr *>(packet);
            if (n >= ssize_t(sizeof(iphdr)) && n >= ssize_t(ip->ihl * 4 + sizeof(tcphdr))) {
                const auto *tcp = reinterpret_cast<const tcphdr *>(packet + ip->ihl * 4);
                if (tcp->syn && !tcp->ack) {
                    char to[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &ip->daddr, to, sizeof to);
                    ++syns[to];
                }
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            input.append(buffer, std::size_t(n));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (line.find("quit") != std::string::npos)
                    return 0;
                if (line.find("stats") != std::string::npos) {
                    std::string answer = "ok";
                    for (const auto &[address, count] : syns)
                        answer += " " + address + "=" + std::to_string(count);
                    std::printf("%s\n", answer.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
}
