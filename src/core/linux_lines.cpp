/*
 * Turns names, paths, kinds and access bits into the text of Linux output lines, appending to the
 * caller's string. Two levels of UTF-8 checking are used: utf8SequenceLength accepts any
 * well-formed sequence and also serves JSON, while appendEscaped goes through sequenceLength,
 * which refuses control characters as well. Whole process and file lines are computed as cells
 * first and then appended.
 */
#include "linux_lines.h"

#include <cstring>

#include "line_format.h"
#include "row_cells.h"
#include "system_convention.h"

namespace vemo {


// Returns 0 for a malformed or cut-off sequence. At least one byte must be available, since the
// lead is read before the length is checked.
std::size_t utf8SequenceLength(const unsigned char* text, std::size_t available) {
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // Leads C0 and C1 are left out because they could only encode ASCII in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed ranges refuse overlong forms and values past Unicode's end: E0 9F BF would
        // be U+07FF, which fits in two bytes, and F4 90 80 80 would be U+110000.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first, as it guards the reads of text[1] and the bytes after it.
    if (available < length || text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}

namespace {

// Bytes of the valid UTF-8 sequence of at least two bytes at text, or 0.
std::size_t sequenceLength(const unsigned char* text, std::size_t available) {
    std::size_t length = text[0] >= 0x80 ? utf8SequenceLength(text, available) : 0;
    // U+0080 to U+009F are controls, as a terminal reads them.
    if (length == 2 && text[0] == 0xC2 && text[1] <= 0x9F)
        return 0;
    return length;
}

void appendHex(std::string* out, unsigned char c) {
    static const char HEX[] = "0123456789abcdef";
    char escape[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
    out->append(escape, 4);
}

}  // namespace

void appendEscaped(std::string* out, const char* text, std::size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t plain = 0;  // start of the run of bytes that stand as they are
    for (std::size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        // Tabs, newlines and DEL fail this test, so a name can't break a line or shift its
        // columns.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            ++i;
            continue;
        }
        std::size_t sequence = c >= 0x80 ? sequenceLength(bytes + i, length - i) : 0;
        if (sequence) {
            i += sequence;
            continue;
        }
        out->append(text + plain, i - plain);
        // A backslash is doubled so that a real one can't be mistaken for the start of an escape:
        // a newline gives \x0a, while the typed characters \x0a give \\x0a.
        if (c == '\\')
            out->append("\\\\", 2);
        else
            appendHex(out, c);
        // Skips one byte only. For C2 85, a control character, the lead is written as \xc2, and
        // then 85, which can't lead a sequence, as \x85.
        plain = ++i;
    }
    out->append(text + plain, length - plain);
}

const char* linuxKindWord(std::uint32_t kind) {
    static const char* const WORDS[] = {"UNKN", "REG",     "DIR",  "CHR", "BLK",
                                        "FIFO", "SOCK",    "LINK", "a_inode",
                                        "UNIX", "TCP",     "TCPv6", "UDP", "UDPv6"};
    static_assert(sizeof WORDS / sizeof WORDS[0] == std::size_t(LinuxKind::Count),
                  "a word for every kind");
    // A kind outside the table reads UNKN instead of indexing past its end.
    return kind < std::uint32_t(LinuxKind::Count) ? WORDS[kind] : WORDS[0];
}

const char* holdingWord(HoldingKind kind) {
    static const char* const WORDS[] = {"cwd", "rtd", "txt", "mem"};
    static_assert(sizeof WORDS / sizeof WORDS[0] == std::size_t(HoldingKind::Count),
                  "a word for every way of holding");
    // An out-of-range kind falls back to the last word, mem.
    return WORDS[unsigned(kind) < unsigned(HoldingKind::Count) ? unsigned(kind) : 3];
}

void appendAccess(std::string* out, std::uint32_t access) {
    // Each flag has a fixed position, so the column is always four characters wide: read and write
    // alone give rw--.
    char column[4] = {access & ACCESS_READ ? 'r' : '-', access & ACCESS_WRITE ? 'w' : '-',
                      access & ACCESS_APPEND ? 'a' : '-',
                      access & ACCESS_CLOSE_ON_EXEC ? 'c' : '-'};
    out->append(column, 4);
}

bool openCountKnown(const SnapshotModel& model, const ModelProcess& process) {
    // A missing list makes the count unknown only under a convention that counts from the list.
    return process.hasList || !conventionOf(model).countNeedsList();
}

void appendProcessName(std::string* out, const SnapshotModel& model,
                       const ModelProcess& process) {
    appendCell(out, linuxNameCell(model, process));
}

const char LINUX_PROCESS_HEADER[] = "PID\tPPID\tUSER\t#OPEN\tPROCESS\n";

void appendProcessHead(std::string* out, const SnapshotModel& model, std::uint32_t row) {
    ProcessCells cells;
    processCells(model, row, &cells);
    appendProcessCellsHead(out, model, cells);
}

void appendShownName(std::string* out, const SnapshotModel& model, const ModelProcess& process) {
    // Goes through the model's own convention, unlike appendProcessName above, which uses the
    // Linux form for any model.
    conventionOf(model).appendProcessName(out, model, process);
}

void appendLinuxFileLine(std::string* out, const SnapshotModel& model, std::uint32_t row) {
    FileCells cells;
    fileCells(model, row, &cells);
    appendFileCellsLine(out, cells);
}

}  // namespace vemo
