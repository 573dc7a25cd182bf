// The -i operand's host looked up on this machine.
#include "inet_arguments.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "linux_lines.h"

namespace vemo {

namespace {

// The addresses of host, family and bytes; empty where it has none.
std::vector<SocketAddress> addressesOf(const std::string& host) {
    std::vector<SocketAddress> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With no socket type set, getaddrinfo returns an address once for each type it supports; one
    // type keeps out those repeats.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        SocketAddress address;
        if (a->ai_family == AF_INET) {
            address.family = 4;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        } else if (a->ai_family == AF_INET6) {
            address.family = 6;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

bool inetQuestion(const std::string& address, const std::vector<StateFilter>& states,
                  const char* program, FileQuestion* question) {
    question->argument = address.empty() ? "-i" : "-i " + address;
    readInetSpec(address, &question->inet);
    question->states = states;
    // Without a host an empty address list is normal; past this point it means that the lookup
    // failed, so the two cases are told apart here.
    if (question->inet.host.empty())
        return true;
    question->inet.addresses = addressesOf(question->inet.host);
    if (!question->inet.addresses.empty())
        return true;
    // The host comes from the command line, so it is escaped before it is printed.
    std::string shown;
    appendEscaped(&shown, question->inet.host.data(), question->inet.host.size());
    std::fprintf(stderr, "%s: %s: no address of that host\n", program, shown.c_str());
    // The question is already partly filled by now, so a caller that gets false must not ask it.
    return false;
}

bool asksSockets(const CommandLine& line, const std::vector<FileQuestion>& ports) {
    // The ports must already have been read from the operands; an -i is found by its kind alone,
    // whatever its value.
    return std::any_of(ports.begin(), ports.end(),
                       [](const FileQuestion& port) { return port.asksPort(); }) ||
           std::find(line.kinds.begin(), line.kinds.end(), OperandKind::Inet) != line.kinds.end();
}

}  // namespace vemo
