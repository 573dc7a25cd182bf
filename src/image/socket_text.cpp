/*
 * Reads the one-line texts that describe Linux sockets back into states, addresses, ports and Unix
 * types, and rebuilds a model's socket list from them. readSocketsFromText walks the model's files
 * in row order and hands the path text of socket rows to readSocketText, which splits it into
 * fields and passes the endpoints to readEndpoint and on to readAddressText. The readers that fill
 * a SocketEnds or SocketAddress work on a local copy and assign it once everything has matched, so
 * a refused text leaves no half-read result. The merge relies on the kept sockets being sorted by
 * row.
 */
#include "socket_text.h"

#include <cstring>
#include <vector>

#include "socket_words.h"

namespace vemo {

namespace {

// Four decimal numbers with a dot between them and nothing after. At most three digits are taken
// per number, so a fourth stops at the next dot check or at the final length check. On failure
// some bytes may already be written.
bool readIpv4(const std::string& text, std::uint8_t* bytes) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i && (at >= text.size() || text[at++] != '.'))
            return false;
        unsigned value = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return false;
        bytes[i] = std::uint8_t(value);
    }
    return at == text.size();
}

// Groups of hex digits between colons, the last perhaps an IPv4 address;
// false for anything else.
bool readGroups(const std::string& text, std::vector<unsigned>* groups) {
    // Nothing on one side of "::" is valid and adds no groups. A whole address that is empty fails
    // later, as it does not have 8 groups.
    if (text.empty())
        return true;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = text.find(':', at);
        std::string group = text.substr(at, end == std::string::npos ? end : end - at);
        if (end == std::string::npos && group.find('.') != std::string::npos) {
            std::uint8_t v4[4];
            if (!readIpv4(group, v4))
                return false;
            groups->push_back(unsigned(v4[0]) << 8 | v4[1]);
            groups->push_back(unsigned(v4[2]) << 8 | v4[3]);
            return true;
        }
        // These checks come before std::stoul so that it cannot throw and its value fits 16 bits.
        // An empty group means a stray colon at an end or a third one in a row.
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        groups->push_back(unsigned(std::stoul(group, nullptr, 16)));
        if (end == std::string::npos)
            return true;
        at = end + 1;
    }
}

// Without "::" there must be exactly 8 groups; with it at most 7, since the gap stands for at
// least one zero group.
bool readIpv6(const std::string& text, std::uint8_t* bytes) {
    std::vector<unsigned> head, tail;
    std::size_t gap = text.find("::");
    if (gap == std::string::npos) {
        if (!readGroups(text, &head) || head.size() != 8)
            return false;
    } else if (!readGroups(text.substr(0, gap), &head) ||
               !readGroups(text.substr(gap + 2), &tail) || head.size() + tail.size() > 7) {
        return false;
    }
    // Zeros fill the gap between head and tail. For fe80::1, head has one group and tail one:
    // resizing to 7 adds six zeros, then the tail makes 8. Each group is stored high byte first.
    std::vector<unsigned> words(head);
    words.resize(8 - tail.size(), 0);
    words.insert(words.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = std::uint8_t(words[i] >> 8);
        bytes[2 * i + 1] = std::uint8_t(words[i]);
    }
    return true;
}

// "ADDRESS:PORT", the address in brackets when it has colons of its own.
bool readEndpoint(const std::string& text, SocketAddress* address) {
    // The last colon separates the port, so [::1]:80 splits into [::1] and 80.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::size_t digits = text.size() - colon - 1;
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (digits == 0 || digits > 5)
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + std::uint32_t(text[i] - '0');
    }
    if (value > 65535)
        return false;
    std::string host = text.substr(0, colon);
    if (host[0] == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of(":[]") != std::string::npos) {
        return false;
    }
    SocketAddress read;
    if (!readAddressText(host, &read))
        return false;
    read.port = std::uint16_t(value);
    *address = read;
    return true;
}

// The offset must not exceed the text's size, or compare throws std::out_of_range. A text that
// ends within the prefix just does not match.
bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

bool stateOf(const std::string& word, SocketState* state) {
    for (std::size_t s = 0; s < std::size_t(SocketState::Count); ++s) {
        if (word == socketStateWord(SocketState(s))) {
            *state = SocketState(s);
            return true;
        }
    }
    return false;
}

bool unixTypeOf(const std::string& word, std::uint8_t* type) {
    for (unsigned t = 0; t <= 5; ++t) {
        if (word == unixTypeWord(std::uint8_t(t))) {
            *type = std::uint8_t(t);
            return true;
        }
    }
    return false;
}

bool isInet(LinuxKind kind) {
    return kind == LinuxKind::Tcp || kind == LinuxKind::Tcp6 || kind == LinuxKind::Udp ||
           kind == LinuxKind::Udp6;
}

}  // namespace

bool readAddressText(const std::string& text, SocketAddress* address) {
    SocketAddress read;
    read.family = text.find(':') == std::string::npos ? 4 : 6;
    if (!(read.family == 4 ? readIpv4(text, read.bytes) : readIpv6(text, read.bytes)) ||
        addressText(read) != text)
        return false;
    *address = read;
    return true;
}

// The outputs are cleared first, so a false return leaves them empty. The path is given as an
// offset and length within bytes, not copied; both are 0 when there is none.
bool readSocketText(const char* bytes, std::size_t length, SocketEnds* ends,
                    std::size_t* pathStart, std::size_t* pathLength) {
    *ends = SocketEnds();
    *pathStart = *pathLength = 0;
    const std::string text(bytes, length);
    const char STATE[] = "state=";
    if (!startsWith(text, 0, STATE))
        return false;
    std::size_t stateEnd = text.find(' ');
    if (stateEnd == std::string::npos || stateEnd == sizeof STATE - 1)
        return false;
    SocketEnds read;
    read.listed = true;
    if (!stateOf(text.substr(sizeof STATE - 1, stateEnd - (sizeof STATE - 1)), &read.state))
        return false;

    const char LOCAL[] = " laddr=";
    const char REMOTE[] = " raddr=";
    if (startsWith(text, stateEnd, LOCAL)) {
        // TCP or UDP: no field holds a space.
        std::size_t at = stateEnd + sizeof LOCAL - 1;
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (!readEndpoint(text.substr(at, end - at), &read.local))
            return false;
        if (end < text.size()) {
            if (!startsWith(text, end, REMOTE))
                return false;
            // The remote endpoint must run to the end of the text; a further space refuses it.
            at = end + sizeof REMOTE - 1;
            if (text.find(' ', at) != std::string::npos ||
                !readEndpoint(text.substr(at), &read.remote))
                return false;
        }
        *ends = read;
        return true;
    }

    // Unix: the type comes last and has no space; the path before it may
    // hold anything, " type=" too.
    const char TYPE[] = " type=";
    const char PATH[] = " path=";
    std::size_t type = text.rfind(TYPE);
    if (type == std::string::npos || type < stateEnd)
        return false;
    const std::string typeWord = text.substr(type + sizeof TYPE - 1);
    if (typeWord.find(' ') != std::string::npos || !unixTypeOf(typeWord, &read.unixType))
        return false;
    std::size_t at = 0;
    // With no path the type follows the state directly, and at stays 0 to say so. Otherwise, if
    // the state ends at 7 and " type=" begins at 15, the path starts at 13 and is 2 bytes long. A
    // " path=" with nothing after it is refused.
    if (type != stateEnd) {
        at = stateEnd + sizeof PATH - 1;
        if (!startsWith(text, stateEnd, PATH) || at >= type)
            return false;
    }
    *ends = read;
    *pathStart = at;
    *pathLength = at ? type - at : 0;
    return true;
}

// Merges two row-ordered sequences, the kept sockets and the file rows. With linksKept, rows
// without a kept socket are skipped; without it, a row whose text reads as a socket gets a new
// entry.
void readSocketsFromText(SnapshotModel* model, bool linksKept) {
    // What an image kept of each socket (version 2: its inode, namespace
    // and peer), by row, with its ends read back beside it. Such an image
    // keeps every socket the snapshot had: no other row is one.
    std::vector<SocketLink> kept;
    // Swapping empties the model's list before it is refilled, and leaves it empty for a model
    // that is not Linux.
    kept.swap(model->sockets);
    if (model->convention != Convention::Linux)
        return;
    std::size_t k = 0;
    for (std::uint32_t row = 0; row < model->files.size(); ++row) {
        // Kept entries whose row is already passed, such as a second one for the same row, go
        // through unchanged and in order.
        while (k < kept.size() && kept[k].row < row)
            model->sockets.push_back(kept[k++]);
        const bool known = k < kept.size() && kept[k].row == row;
        if (linksKept && !known)
            continue;
        SocketLink socket = known ? kept[k++] : SocketLink();
        socket.row = row;
        const ModelFile& file = model->files[row];
        const LinuxKind kind = LinuxKind(file.kind);
        std::size_t pathStart = 0, pathLength = 0;
        SocketEnds ends;
        // The text must also suit the row's kind: an internet socket needs a local address, a Unix
        // socket must have none. When this fails, a kept socket stays with the fields it had, and
        // an unknown row is dropped.
        if (file.path.present() && (isInet(kind) || kind == LinuxKind::Unix) &&
            readSocketText(model->bytesOf(file.path), file.path.length, &ends, &pathStart,
                           &pathLength) &&
            (ends.local.family != 0) == isInet(kind)) {
            socket.ends = ends;
            // The path becomes a reference into the model's own text, so the offset within the
            // file's path is added to where that path starts.
            if (pathLength)
                socket.path = TextRef{file.path.start + std::uint32_t(pathStart),
                                      std::uint32_t(pathLength)};
        } else if (!known) {
            continue;
        }
        model->sockets.push_back(socket);
    }
    // Entries for rows beyond the last file are carried over as they are.
    while (k < kept.size())
        model->sockets.push_back(kept[k++]);
}

}  // namespace vemo
