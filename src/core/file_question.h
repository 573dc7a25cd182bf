// A FILE the user asks about ("who holds it?") and the open files of a
// snapshot that are it.
#ifndef VEMO_FILE_QUESTION_H
#define VEMO_FILE_QUESTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

struct FileQuestion {
    std::string argument;  // as given
    // The absolute path the argument names on the asking machine, its links
    // resolved where it resolves there.
    std::string path;
    // What it is on its device there, when it could be examined.
    FileIdentity identity;
    // The question is of every file on the filesystem whose device is
    // identity.device: asked by -m, or for a mount point or a block device
    // mounted.
    bool filesystem = false;
};

// The file rows of model that are open descriptions of the file asked
// about, in the model's order.
// - Os2: the path equals the argument, ignoring case.
// - Linux: the device and inode are the file's, or the path is its path.
//   When sameSystem (the snapshot is of the asking machine, now), a path
//   counts only where the device and inode cannot tell: for a description
//   whose object could not be examined, or a file that could not be. An
//   image may come from another machine, where the numbers name other
//   files, or from before a file was replaced: there the path counts too.
// A filesystem question: the files whose device is its device.
std::vector<std::uint32_t> matchingFiles(const SnapshotModel& model, const FileQuestion& question,
                                         bool sameSystem);

// The file rows whose names are gone: their paths end in the kernel's
// " (deleted)" mark (Linux), in the model's order.
std::vector<std::uint32_t> deletedFiles(const SnapshotModel& model);

}  // namespace vemo

#endif
