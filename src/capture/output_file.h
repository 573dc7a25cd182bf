// Writes a whole output file as a careful tool saves one: a regular file is
// replaced at once and never stands half-written under its name.
#ifndef VEMO_OUTPUT_FILE_H
#define VEMO_OUTPUT_FILE_H

#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {

// An output file between open and commit. A regular file (new, or named by
// the name or by the symbolic links it leads through) is written as a
// temporary file beside it that commit renames over it; an existing file
// keeps its mode, and its owner and group where permitted. Anything else (a
// device, a FIFO, a socket) is written to directly. Until commit, the
// temporary file is removed by the destructor and on SIGINT, SIGTERM and
// SIGHUP. "-" stands for standard output.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a one-line *error when name cannot be written.
    bool open(const std::string& name, std::string* error);
    // Writes bytes and puts the file in place. False with a one-line *error;
    // then nothing is left behind but what name held before (or, for a
    // device or a FIFO, what was written).
    bool commit(const std::vector<UCHAR>& bytes, std::string* error);

private:
    void discard();

    std::string name_;       // as given, for messages
    std::string target_;     // the file that is replaced, links followed
    std::string temporary_;  // empty when writing straight to the target
    int fd_ = -1;
    bool ownsFd_ = false;
};

// Opens name and commits bytes to it.
bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error);

}  // namespace vemo

#endif
