// How the Linux report reads: paths as the kernel gives them, escaped only
// where a byte would break a line or be misread; lsfd's words for kinds.
#ifndef VEMO_LINUX_LINES_H
#define VEMO_LINUX_LINES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "snapshot_model.h"

namespace vemo {

// Bytes of the valid UTF-8 sequence at text (1 for ASCII), or 0 where no
// valid sequence begins.
std::size_t utf8SequenceLength(const unsigned char* text, std::size_t available);

// Appends text to out with "\\" for a backslash and "\xHH" for every
// control byte, DEL, a C1 control, and every byte that is not part of valid
// UTF-8. Every other byte stands as it is, so the escaped text reads back to
// the same bytes.
void appendEscaped(std::string* out, const char* text, std::size_t length);

// The kind's column word: REG, DIR, CHR... ("UNKN" for a kind out of range).
const char* linuxKindWord(std::uint32_t kind);

// The word the FD column shows for a holding besides descriptors: cwd,
// rtd, txt or mem.
const char* holdingWord(HoldingKind kind);

// Appends the access column: r or -, w or -, a(ppend) or -, c(lose-on-exec)
// or -.
void appendAccess(std::string* out, std::uint32_t access);

// Appends the name a process line shows: its program's base name, whole,
// without the mark of its name gone; its command name in brackets
// when the program could not be read.
void appendProcessName(std::string* out, const SnapshotModel& model,
                       const ModelProcess& process);

// Appends the name a process line of either convention shows: on Linux
// appendProcessName's, on OS/2 the process's name as the snapshot has it.
void appendShownName(std::string* out, const SnapshotModel& model, const ModelProcess& process);

// Whether the #OPEN column gives a count: a Linux process whose descriptors
// could not be read has none to give (an OS/2 process without a list still
// has its count of handle slots).
bool openCountKnown(const SnapshotModel& model, const ModelProcess& process);

// The process table's header lines on Linux: the process line's, then the
// file line's of the report (the --pid layout has its own second line).
extern const char LINUX_PROCESS_HEADER[];  // "PID\tPPID\tUSER\t#OPEN\tPROCESS\n"

// Appends what a process line begins with, in either convention, each
// field followed by a tab: "PID\tPPID\t", on Linux the USER column, then
// "#OPEN" ("#?" where the count is not known).
void appendProcessHead(std::string* out, const SnapshotModel& model, std::uint32_t row);

// Appends the file line of the file at row, without its leading tab:
// description number, size, kind, access and path, tab-separated.
void appendLinuxFileLine(std::string* out, const SnapshotModel& model, std::uint32_t row);

}  // namespace vemo

#endif
