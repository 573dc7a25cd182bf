/*
 * Parses the inet address and state arguments into questions, and supplies the tests that match
 * socket addresses and states against them. Both readers fill a local value and copy it out only
 * on success, so a refused argument leaves the caller's structure as it was. Host names are kept
 * as text here; atAddress compares addresses that were resolved elsewhere.
 */
#include "inet_question.h"

#include <cstring>

#include "socket_words.h"

namespace vemo {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The protocol word at the start of text, in any case: its length, or 0.
std::size_t protocolAt(const std::string& text, PortProtocol* protocol) {
    std::string head = lowerCase(text.substr(0, 3));
    if (head == "tcp")
        *protocol = PortProtocol::Tcp;
    else if (head == "udp")
        *protocol = PortProtocol::Udp;
    else
        return 0;
    return 3;
}

// A state word as the tables write it.
std::string stateWord(const std::string& text) {
    // Brings the typed word and the table's word to one spelling, so TIME_WAIT and time-wait
    // compare equal.
    std::string word = lowerCase(text);
    for (char& c : word)
        if (c == '_')
            c = '-';
    return word;
}

}  // namespace

std::string readInetSpec(const std::string& spec, InetQuestion* question) {
    const char* const WRONG = "is not an address: [46][tcp|udp][@HOST][:PORT]";
    InetQuestion asked;
    asked.present = true;
    std::size_t at = 0;
    // Each part is optional and moves at past itself, so the order is fixed. For 6tcp@[::1]:443,
    // at goes 1, 4, then 10 after the bracket, and the port is 443. Only one version digit is
    // taken: 46 leaves the 6 over and is refused.
    if (at < spec.size() && (spec[at] == '4' || spec[at] == '6'))
        asked.version = unsigned(spec[at++] - '0');
    at += protocolAt(spec.substr(at), &asked.protocol);
    if (at < spec.size() && spec[at] == '@') {
        ++at;
        std::size_t end;
        // An IPv6 address needs brackets because a bare host ends at its first colon: @::1 would
        // give an empty host, which is refused.
        if (at < spec.size() && spec[at] == '[') {
            end = spec.find(']', at);
            if (end == std::string::npos)
                return WRONG;
            asked.host = spec.substr(at + 1, end - at - 1);
            ++end;
        } else {
            end = spec.find(':', at);
            if (end == std::string::npos)
                end = spec.size();
            asked.host = spec.substr(at, end - at);
        }
        if (asked.host.empty())
            return WRONG;
        at = end;
    }
    if (at < spec.size() && spec[at] == ':') {
        std::string digits = spec.substr(at + 1);
        // The length and digit tests come before the conversion, so std::stoul gets one to five
        // digits and can neither throw nor overflow. 65535 passes and 65536 does not.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) > 65535)
            return "has no port from 0 to 65535 after ':'";
        asked.hasPort = true;
        asked.port = std::uint16_t(std::stoul(digits));
        at = spec.size();
    }
    // Whatever no part consumed, such as the x of tcpx, makes the whole value wrong.
    if (at != spec.size())
        return WRONG;
    *question = asked;
    return "";
}

bool looksLikeInetSpec(const std::string& argument) {
    if (argument.empty())
        return false;
    const char c = argument[0];
    PortProtocol protocol = PortProtocol::Any;
    // Only the beginning is judged, so 4files passes here although readInetSpec would refuse it.
    return c == '4' || c == '6' || c == '@' || c == ':' || protocolAt(argument, &protocol) != 0;
}

namespace {

static_assert(std::size_t(SocketState::Count) <= 32, "a bit for each state");

// The bits of the states whose word, as the tables write it, is word.
std::uint32_t statesNamed(const std::string& word) {
    std::uint32_t named = 0;
    // The loop doesn't stop at the first match: states that share a word all get their bits.
    for (std::size_t s = 0; s < std::size_t(SocketState::Count); ++s)
        if (stateWord(socketStateWord(SocketState(s))) == word)
            named |= std::uint32_t(1) << s;
    return named;
}

// Whether the 16 bytes are an IPv4 address mapped into IPv6.
bool mapsIpv4(const SocketAddress& six, const SocketAddress& four) {
    static const std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return six.family == 6 && four.family == 4 && std::memcmp(six.bytes, MAPPED, 12) == 0 &&
           std::memcmp(six.bytes + 12, four.bytes, 4) == 0;
}

}  // namespace

bool atAddress(const SocketAddress& end, const SocketAddress& asked) {
    // Two ends of family 0 are equal in family but still don't match. An IPv4 comparison looks at
    // the first 4 bytes only, whatever the other 12 contain.
    if (end.family == asked.family)
        return end.family != 0 &&
               std::memcmp(end.bytes, asked.bytes, end.family == 4 ? 4 : 16) == 0;
    return mapsIpv4(end, asked) || mapsIpv4(asked, end);
}

bool StateFilter::keeps(SocketState state) const {
    // The range test keeps the shift below 32. A state out of range counts as not listed, so an
    // excluding filter keeps it and a plain one drops it.
    const bool listed = state < SocketState::Count && (named >> unsigned(state)) & 1;
    return listed != exclude;
}

std::string readStateFilter(const std::string& text, StateFilter* filter) {
    const char* const WRONG = "is not PROTOCOL:STATE[,STATE]... (TCP:LISTEN, UDP:^UNCONN)";
    StateFilter read;
    std::size_t colon = text.find(':');
    // The protocol word must reach exactly to the colon, so tcp6:LISTEN is refused. Colon 0 needs
    // its own test, since protocolAt also returns 0 when it finds no word.
    if (colon == std::string::npos || colon == 0 || protocolAt(text, &read.protocol) != colon)
        return WRONG;
    std::size_t at = colon + 1;
    bool first = true;
    do {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        std::string state = text.substr(at, comma - at);
        // After the last state this is one past the end, which stops the loop. A trailing comma
        // leaves it at the end instead, so one more round finds an empty state and refuses it.
        at = comma + 1;
        const bool exclude = !state.empty() && state[0] == '^';
        if (exclude)
            state.erase(0, 1);
        if (state.empty() || state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "abcdefghijklmnopqrstuvwxyz_-0123456789") !=
                                 std::string::npos)
            return WRONG;
        // A single exclude flag covers the whole list, so TCP:LISTEN,^TIME_WAIT can't be
        // represented.
        if (!first && exclude != read.exclude)
            return "mixes states to keep with states (^) to leave out";
        first = false;
        read.exclude = exclude;
        read.named |= statesNamed(stateWord(state));
    } while (at <= text.size());
    *filter = read;
    return "";
}

}  // namespace vemo
