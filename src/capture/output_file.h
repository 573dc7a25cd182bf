// Writes a whole output file as a careful tool saves one: a regular file is
// replaced at once and never stands half-written under its name.
#ifndef VEMO_OUTPUT_FILE_H
#define VEMO_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "DosQProc.h"

namespace vemo {

// An output file between open and commit. A regular file (new, or named by
// the name or by the symbolic links it leads through) is written as a file
// with no name in its directory, which commit names and renames over it
// (where the filesystem makes no such file, a named temporary file beside
// it, renamed the same); what is written is
// the runner's, mode 0600, whatever it replaces. Another user's file in a
// sticky world-writable directory is not replaced. The kernel follows the
// links, so a link it would not follow for this user (another user's link
// in such a directory, say) is an error. A socket is written to directly;
// a FIFO or a device is refused without being opened for writing.
// Until commit, the temporary file (and a file made through a dangling link)
// is removed by the destructor and on SIGINT, SIGTERM and SIGHUP. "-" stands
// for standard output.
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
    struct Found;  // the file name leads to, and whether this open made it

    // found is a descriptor of what name leads to; made when this open made
    // it through a dangling link. Takes found over.
    bool openFound(int found, bool made, std::string* error);
    // Starts the temporary file that replaces base in directory; found is the
    // file there now, or null when there is none.
    bool openInDirectory(const std::string& directory, const std::string& base,
                         const Found* found, std::string* error);
    void discard();

    std::string name_;       // as given, for messages
    // The replaced file's directory, held open so that no path swapped
    // meanwhile redirects the temporary file or the rename.
    int directory_ = -1;
    std::string base_;       // the replaced file's name in directory_
    std::string temporary_;  // in directory_; empty when writing straight to the target
    bool unnamed_ = false;   // fd_ is a file in directory_ with no name yet
    // The empty file made through a dangling link, until commit replaces it.
    // Wide enough for either size of the system's device and inode numbers.
    bool placeholder_ = false;
    std::uint64_t placeholderDevice_ = 0;
    std::uint64_t placeholderInode_ = 0;
    int fd_ = -1;
    bool ownsFd_ = false;
};

// Opens name and commits bytes to it.
bool writeOutputFile(const std::string& name, const std::vector<UCHAR>& bytes,
                     std::string* error);

}  // namespace vemo

#endif
