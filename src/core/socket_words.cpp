/*
 * Turns socket facts into text: state and type numbers become fixed words, with "unknown" for
 * values outside them, and an address is written from its raw bytes. IPv4 bytes become dotted
 * decimal. IPv6 bytes become eight words, the run to shorten is chosen, and one pass writes them,
 * handing the last four bytes to the IPv4 writer where that form applies.
 */
#include "socket_words.h"

namespace vemo {

const char* socketStateWord(SocketState state) {
    static const char* const WORDS[] = {
        "unknown",     "established", "syn-sent",   "syn-recv",  "fin-wait1",
        "fin-wait2",   "time-wait",   "close",      "close-wait", "last-ack",
        "listen",      "closing",     "new-syn-recv", "UNCONN",  "free",
        "unconnected", "connecting",  "connected",  "disconnecting"};
    // This checks only the number of words; their order must follow SocketState's values, since
    // the value is the index.
    static_assert(sizeof WORDS / sizeof WORDS[0] == std::size_t(SocketState::Count),
                  "a word for every state");
    return state < SocketState::Count ? WORDS[std::size_t(state)] : WORDS[0];
}

const char* unixTypeWord(std::uint8_t type) {
    switch (type) {
    case 1: return "stream";
    case 2: return "dgram";
    case 3: return "raw";
    case 4: return "rdm";
    case 5: return "seqpacket";
    default: return "unknown";
    }
}

namespace {

void appendIpv4(std::string* out, const std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (i)
            out->push_back('.');
        *out += std::to_string(unsigned(bytes[i]));
    }
}

}  // namespace

std::string addressText(const SocketAddress& address) {
    std::string out;
    if (address.family == 4) {
        appendIpv4(&out, address.bytes);
        return out;
    }
    if (address.family != 6)
        return out;
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = unsigned(address.bytes[2 * i]) << 8 | address.bytes[2 * i + 1];
    // The longest run of two or more zero words becomes "::", the first of
    // runs as long.
    int base = -1, length = 0;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && words[j] == 0)
            ++j;
        // Strictly longer keeps the first of equal runs, and a lone zero word stays "0":
        // 1:0:0:2:0:0:3:4 gives base 1, length 2.
        if (j - i > length && j - i >= 2) {
            base = i;
            length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    static const char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (base >= 0 && i >= base && i < base + length) {
            // One colon here; the next word's separator or the check after the loop adds the
            // second, so "::1" and "::" both come out whole.
            if (i == base)
                out.push_back(':');
            continue;
        }
        if (i)
            out.push_back(':');
        // An IPv4 address compatible or mapped ("::a.b.c.d", "::ffff:a.b.c.d").
        if (i == 6 && base == 0 && (length == 6 || (length == 5 && words[5] == 0xffff))) {
            appendIpv4(&out, address.bytes + 12);
            return out;
        }
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (words[i] >> shift) & 0xf;
            // The digit at shift 0 is always written, so 0x0db8 gives "db8" and a zero word "0".
            if (leading && digit == 0 && shift)
                continue;
            leading = false;
            out.push_back(HEX[digit]);
        }
    }
    if (base >= 0 && base + length == 8)
        out.push_back(':');
    return out;
}

}  // namespace vemo
