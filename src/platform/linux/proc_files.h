// Small reads of a proc file system: directories and files opened relative
// to a directory descriptor, links and examinations of what they name.
#ifndef VEMO_LINUX_PROC_FILES_H
#define VEMO_LINUX_PROC_FILES_H

#include <dirent.h>

#include <cstddef>
#include <string>

#include "linux_facts.h"

namespace vemo {
namespace linuxhost {

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A directory stream that closes itself.
class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    ~Dir();
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// openat(2). Where this process itself runs short (its own limit of open
// files, the system's table, memory), the shortage is kept for
// ownShortage(): what could not be read then says nothing of the system.
int openAt(int dirFd, const char* name, int flags);

// Keeps error where it is a shortage of this process's own.
void noteIfShortage(int error);
// The errno of the first shortage since clearShortage(), or 0.
int ownShortage();
void clearShortage();
// The one line that says so, naming the limit that was reached.
std::string shortageMessage(int error);
// Why path could not be read, error its errno: this process's own shortage
// in the words of shortageMessage (and kept as one), else the system's.
std::string readFailure(const std::string& path, int error);

DIR* openDirAt(int dirFd, const char* name);

// Reads a file whole into *text; false when it cannot be opened or read.
bool readFileAt(int dirFd, const char* name, std::string* text);

// Reads a file of one short record, such as a task's stat, which the
// kernel gives whole in one read.
bool readRecordAt(int dirFd, const char* name, std::string* text);

// The start of a file in one read, zero-terminated: enough for the first
// lines of a descriptor's fdinfo.
bool readHead(int dirFd, const char* name, char* buffer, std::size_t size, std::size_t* length);

// A link's text, however long; false (errno set) when it cannot be read.
bool readLinkAt(int dirFd, const char* name, std::string* link);

// stat(2) of what name leads to.
ObjectStat statAt(int dirFd, const char* name);

// A numeric directory entry name, or -1.
long numericName(const char* name);

}  // namespace linuxhost
}  // namespace vemo

#endif
