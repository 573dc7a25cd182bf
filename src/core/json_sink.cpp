/*
 * Writes JSON piece by piece into the sink's text buffer, with first_ deciding whether a comma is
 * due. Each value calls comma() before its own bytes, and key() sets first_ again so that its
 * value follows the colon directly. String escaping is done in string(), which also reports bytes
 * that aren't UTF-8, letting textField add the hex copy.
 */
#include "json_sink.h"

#include "line_format.h"
#include "linux_lines.h"
#include "socket_words.h"

namespace vemo {

namespace {

// What a byte below 0x80 needs in a JSON string: 0 none, else the letter of
// its short escape, or 'u' for \u00XX.
struct EscapeTable {
    char of[128];
    // Value-initialization zeroes the table, so bytes not set below are copied plainly. The short
    // escapes must come after the loop, as five of them replace its 'u'.
    EscapeTable() : of() {
        for (int c = 0; c < 0x20; ++c)
            of[c] = 'u';
        of[int('\b')] = 'b';
        of[int('\t')] = 't';
        of[int('\n')] = 'n';
        of[int('\f')] = 'f';
        of[int('\r')] = 'r';
        of[int('"')] = '"';
        of[int('\\')] = '\\';
    }
};
const EscapeTable ESCAPES;

const char HEX[] = "0123456789abcdef";

}  // namespace

void JsonSink::key(const char* name) {
    comma();
    text.push_back('"');
    text += name;
    text += "\":";
    first_ = true;
}

void JsonSink::null() {
    comma();
    text += "null";
}

void JsonSink::boolean(bool value) {
    comma();
    text += value ? "true" : "false";
}

void JsonSink::number(std::uint64_t value) {
    comma();
    // The largest 64-bit value has 20 digits, so 24 characters are enough without padding.
    char digits[24];
    text.append(digits, std::size_t(putDecimal(digits, value) - digits));
}

void JsonSink::word(const char* bytes, std::size_t length) {
    comma();
    string(bytes, length);
}

bool JsonSink::string(const char* bytes, std::size_t length) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    bool valid = true;
    text.push_back('"');
    std::size_t plain = 0;  // where the run of bytes copied as they are starts
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = in[i];
        if (c < 0x80 && ESCAPES.of[c] == 0) {
            ++i;
            continue;
        }
        // A valid sequence joins the plain run whole. Zero means either an ASCII byte that needs
        // an escape or a byte that begins no valid sequence.
        std::size_t sequence = c < 0x80 ? 0 : utf8SequenceLength(in + i, length - i);
        if (sequence != 0) {
            i += sequence;
            continue;
        }
        // The pending run goes out before the replacement, which keeps the bytes in order.
        text.append(bytes + plain, i - plain);
        if (c >= 0x80) {
            text += "\xEF\xBF\xBD";
            valid = false;
        } else if (ESCAPES.of[c] == 'u') {
            const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
            text.append(escape, sizeof escape);
        } else {
            text.push_back('\\');
            text.push_back(ESCAPES.of[c]);
        }
        // Only one byte is consumed, so the bytes after a broken lead are judged again on their
        // own.
        plain = ++i;
    }
    text.append(bytes + plain, length - plain);
    text.push_back('"');
    return valid;
}

void JsonSink::textField(const char* name, const char* bytes, std::size_t length) {
    key(name);
    // string() writes no comma itself, so this call is what clears first_ after the key. Without
    // it the _hex key below would follow the value with no comma.
    comma();
    if (string(bytes, length))
        return;
    comma();
    text.push_back('"');
    text += name;
    text += "_hex\":\"";
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    // The hex covers the valid bytes too: 61 ff 62 is written as "61ff62", from which the original
    // can be restored.
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(HEX[in[i] >> 4]);
        text.push_back(HEX[in[i] & 15]);
    }
    text.push_back('"');
}

void JsonSink::cell(const char* name, const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Word:
    case CellKind::Text:
        textField(name, cell.bytes, cell.length);
        return;
    case CellKind::Escaped:
        // The escaped form is built first and then written as a JSON string, so its backslashes
        // are doubled in the output.
        scratch_.clear();
        appendCell(&scratch_, cell);
        textField(name, scratch_.data(), scratch_.size());
        return;
    default:
        key(name);
        cellValue(cell);
    }
}

void JsonSink::cellValue(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Unknown: null(); break;
    case CellKind::Number: number(cell.number); break;
    case CellKind::Word:
    case CellKind::Text: word(cell.bytes, cell.length); break;
    case CellKind::Escaped:
        scratch_.clear();
        appendCell(&scratch_, cell);
        word(scratch_);
        break;
    case CellKind::Device: word(deviceText(cell.number)); break;
    case CellKind::Address: word(addressText(*cell.address)); break;
    }
}

void JsonSink::endLine() {
    text.push_back('\n');
    // The next line is a new top-level value and must not start with a comma.
    first_ = true;
}

}  // namespace vemo
