// A small process tree that holds open files in every way the report tells
// apart, for the tests of the live snapshot.
#ifndef VEMO_TEST_PROCESS_TREE_H
#define VEMO_TEST_PROCESS_TREE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace live {

// The parent (a fork of the test) holds /dev/null as its standard streams
// and nothing of the test's, and opens, in its directory: shared.txt (read;
// then a dup of it), separate.txt (write), a pipe, cloexec.txt (read,
// close-on-exec), append.txt (append), both.txt (read and write) and the
// directory itself. Its child inherits all but the close-on-exec one, opens
// separate.txt again for reading and runs sleep.
class ProcessTree {
public:
    explicit ProcessTree(const std::string& directory);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    pid_t parent() const { return parent_; }
    pid_t child() const { return child_; }
    // The pipe's inode, as in its link text "pipe:[inode]".
    unsigned long pipeInode() const { return pipeInode_; }

    // The file lines, without the tab and number they begin with, that
    // the report must show under the parent and under the child, in order.
    std::vector<std::string> parentFiles() const;
    std::vector<std::string> childFiles() const;
    // The descriptor numbers of each of those files, comma-separated.
    static std::vector<std::string> parentDescriptors();
    static std::vector<std::string> childDescriptors();
    const std::string& directory() const { return directory_; }

private:
    void stop();

    std::string directory_;
    pid_t parent_ = -1;
    pid_t child_ = -1;
    unsigned long pipeInode_ = 0;
};

}  // namespace live

#endif
