// The OS/2 report's file line, the marks that account for files, and the
// listing of the files nothing accounted for.
#ifndef VEMO_FILE_LINES_H
#define VEMO_FILE_LINES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "row_cells.h"
#include "snapshot_model.h"

namespace vemo {

// Files accounted for: listed under a process, or the program file of a
// named process.
struct Marks {
    std::vector<bool> listed;                     // by file row
    std::unordered_set<std::string> modulePaths;  // folded
    std::vector<bool> pathLengths;                // the lengths of modulePaths
};

// Notes fn, a program path, as accounted for: every file whose path equals
// it ignoring case.
void named_ofh(Marks* marks, const char* fn, std::size_t length);

// Whether the file at row is accounted for: listed, or its path is a
// program path of marks ignoring case. scratch is room for the folded path.
bool accountedFor(const SnapshotModel& model, const Marks& marks, std::uint32_t row,
                  std::string* scratch);

// Whether the file at row reads as upper case: the second table shows only
// such files. Its first significant character is the one behind a leading
// backslash.
bool readsUpperCase(const SnapshotModel& model, std::uint32_t row);

// Appends the six attribute letters of the file line ("adlshr", "-" for
// each bit not set) and its open mode as "0x" and four hexadecimal digits.
void appendAttributes(std::string* out, std::uint16_t attributes);
void appendOpenMode(std::string* out, std::uint16_t mode);

// The report's file line from the file's cells, with its newline:
// "%u\t%8u %s %s %s", SFN, size, attribute letters, open mode and path, the
// path in lower case when lowerCase is set.
void appendOs2FileLine(std::string* out, const FileCells& cells, bool lowerCase);

// Writes the file line of the file at row with prefix s, its path in lower
// case when lowerCase is set; the number of bytes, or -1 when the write
// failed.
long printfilerec(const SnapshotModel& model, std::FILE* fp, const char* s, std::uint32_t row,
                  bool lowerCase);

// The unattributed-file listing: files not accounted for whose first
// significant character is upper case (every file when bAll is set).
void lsfn(const SnapshotModel& model, const Marks& marks, std::FILE* out, bool bAll);

}  // namespace vemo

#endif
