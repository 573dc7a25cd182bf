// The cells of a file row, computed once from the model's facts and typed,
// so that the text line and the JSON object write the same values and
// differ only in how: tabs, escapes and marks there, keys and null here.
#ifndef VEMO_ROW_CELLS_H
#define VEMO_ROW_CELLS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "snapshot_model.h"

namespace vemo {

enum class CellKind : std::uint8_t {
    Unknown,  // JSON null; the text shows the cell's mark
    Number,
    Word,     // bytes written as they are (checked as UTF-8 in JSON)
    Text,     // the system's bytes: escaped in text, checked as UTF-8 in JSON
    Escaped,  // the system's bytes, escaped in JSON too: names read alike in both
    Device,   // a device number as st_dev encodes it, read as major:minor
    Address,  // a socket address, read in its shortest form
};

struct Cell {
    CellKind kind = CellKind::Unknown;
    bool bracketed = false;  // Escaped: shown within [ ]
    std::uint32_t length = 0;
    // Word, Text: the bytes; Unknown: what the text shows instead.
    const char* bytes = "";
    union {
        std::uint64_t number = 0;  // Number, Device
        const SocketAddress* address;
    };

    static Cell unknown(const char* mark);
    static Cell of(std::uint64_t value);
    static Cell word(const char* word);
    static Cell word(const std::string& word) { return text(word.data(), word.size(), CellKind::Word); }
    static Cell text(const char* bytes, std::size_t length, CellKind kind = CellKind::Text);
    // The model's text, or unknown (shown as nothing) where it has none.
    static Cell text(const SnapshotModel& model, TextRef ref);
};

// A file row: the text line's columns DESC to PATH, then what only JSON
// shows. Words made for the row are kept here (short: no allocation).
struct FileCells {
    Cell desc, size, type, access, path;
    Cell dev, inode, pos;
    // A socket's protocol and endpoints, where the tables gave them.
    bool hasEnds = false;
    Cell proto, state, laddr, lport, raddr, rport;
    // A live snapshot's socket: its inode, its network namespace's, and the
    // other end's of a connection on this machine.
    bool hasSocket = false;
    Cell socket, netns, peer;
    // (The cells of ends and socket are set only where the flag is.)
    // The namespace the text names after the path: a socket's, where it is
    // another than the reader's.
    Cell otherNetns;

    std::string kindWord, accessWord, protoWord;
};

// A process row: PID, PPID, USER (and the uid behind it), #OPEN and
// PROCESS. USER is the user's name, else the uid as the text shows it;
// unknown where the model has no users.
struct ProcessCells {
    ProcessCells() = default;
    ProcessCells(const ProcessCells&) = delete;  // user may point into uidDigits
    ProcessCells& operator=(const ProcessCells&) = delete;

    Cell pid, ppid, user, uid, open, name;
    char uidDigits[24];
};

void processCells(const SnapshotModel& model, std::uint32_t row, ProcessCells* cells);

// The PROCESS cell on Linux: the program's base name, whole, without the
// mark of its name gone; the command name in brackets where the program
// could not be read.
Cell linuxNameCell(const SnapshotModel& model, const ModelProcess& process);

// The cells of the file at row, in the words of the model's system.
void fileCells(const SnapshotModel& model, std::uint32_t row, FileCells* cells);

// A device number as st_dev encodes it, as major:minor.
std::string deviceText(std::uint64_t device);

// A cell as the text shows it.
void appendCell(std::string* out, const Cell& cell);

// What a process line begins with, each cell followed by a tab: PID,
// PPID, USER where the system has it, #OPEN.
void appendProcessCellsHead(std::string* out, const SnapshotModel& model,
                            const ProcessCells& cells);

// The Linux file line from DESC to PATH, with its newline.
void appendFileCellsLine(std::string* out, const FileCells& cells);

}  // namespace vemo

#endif
