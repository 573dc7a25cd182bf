// A directory of its own for each test's files, removed with its content.
#ifndef VEMO_TEST_SCRATCH_DIR_H
#define VEMO_TEST_SCRATCH_DIR_H

#include <string>
#include <vector>

#include "DosQProc.h"

namespace fixture {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes bytes to the file name inside the directory; returns its path.
    std::string write(const std::string& name, const std::vector<vemo::UCHAR>& bytes) const;

private:
    std::string path_;
};

}  // namespace fixture

#endif
