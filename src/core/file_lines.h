// The file line, the marks that account for files, and the listing of the
// files nothing accounted for.
#ifndef VEMO_FILE_LINES_H
#define VEMO_FILE_LINES_H

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "DosQProc.h"
#include "snapshot_tables.h"

namespace vemo {

// Files accounted for: listed under a process, or the program file of a
// named process. Kept beside the snapshot, which is never written.
struct Marks {
    std::vector<bool> listed;                    // by file row
    std::unordered_set<std::string> modulePaths;  // folded
    std::vector<bool> pathLengths;               // the lengths of modulePaths
};

// Notes fn, a program path, as accounted for: every file-system record
// whose path equals it ignoring case.
void named_ofh(Marks* marks, const UCHAR* fn);

// Writes the file line of file row pFile with prefix s, its path in lower
// case when lowerCase is set; the result of the write.
LONG printfilerec(const SnapshotTables& tables, std::FILE* fp, const char* s, ULONG pFile,
                  bool lowerCase);

// The unattributed-file listing: records not accounted for whose first
// significant character is upper case (every record when bAll is set).
void lsfn(const SnapshotTables& tables, const Marks& marks, std::FILE* out, LONG bAll);

}  // namespace vemo

#endif
