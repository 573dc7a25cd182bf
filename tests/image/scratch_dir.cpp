/*
 * Makes a uniquely named directory under the system's temporary directory, writes files into it
 * and removes it all on destruction.
 */
#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fixture {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch directory");
    path_ = name.data();
}

ScratchDir::~ScratchDir() {
    // Takes the error, so that the destructor does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name,
                              const std::vector<vemo::UCHAR>& bytes) const {
    std::string file = path_ + "/" + name;
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    bool written =
        stream && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size());
    // fclose runs even after a short write, and reports data that could not be flushed.
    if (!stream || std::fclose(stream) != 0 || !written)
        throw std::runtime_error("cannot write " + file);
    return file;
}

}  // namespace fixture
