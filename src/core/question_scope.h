// What a question can match, told by device and inode alone, so that a
// live source may leave out reading what cannot change the answer: the
// socket tables, the paths of mapped files that are not asked about.
#ifndef VEMO_QUESTION_SCOPE_H
#define VEMO_QUESTION_SCOPE_H

#include <cstdint>
#include <vector>

namespace vemo {

struct Question;

struct QuestionScope {
    // Everything is to be read: a report, --pid, --deleted, or a FILE whose
    // matches its device and inode do not decide (a port, a socket's file,
    // a descriptor's object, a file that could not be examined).
    bool whole = true;
    struct Object {
        std::uint64_t device;
        std::uint64_t inode;
    };
    std::vector<Object> objects;         // FILEs
    std::vector<std::uint64_t> devices;  // filesystems (-m, a mount point)
    // Where not empty, only these processes are asked about (--pid): they
    // and their ancestors, whose tables say what each inherited, are all
    // the answer needs.
    std::vector<std::uint32_t> pids;

    // Whether an object of this device and inode can be among the matches.
    bool mayMatch(std::uint64_t device, std::uint64_t inode) const;
};

// The scope of a question put to a live snapshot of this machine; whole for
// any other (an image's numbers may name other files).
QuestionScope scopeOf(const Question& question);

}  // namespace vemo

#endif
