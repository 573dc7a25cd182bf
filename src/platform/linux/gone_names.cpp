/*
 * Finds the kernel's deletion mark at the end of paths and records how long the name before it is.
 */
#include "gone_names.h"

#include <cstring>

namespace vemo {

namespace {

const char DELETED_MARK[] = " (deleted)";

}  // namespace

std::uint32_t nameLengthBeforeMark(const char* path, std::size_t length) {
    const std::size_t mark = sizeof DELETED_MARK - 1;
    // Length is tested first, since a shorter path would wrap the subtraction. "/tmp/a (deleted)"
    // has 16 bytes, 10 of them the mark, which gives 6.
    if (length < mark || std::memcmp(path + length - mark, DELETED_MARK, mark) != 0)
        return NONE;
    return std::uint32_t(length - mark);
}

void noteGoneNames(SnapshotModel* model) {
    model->goneNames.clear();
    for (std::uint32_t row = 0; row < model->files.size(); ++row) {
        const TextRef path = model->files[row].path;
        if (!path.present())
            continue;
        const std::uint32_t name = nameLengthBeforeMark(model->bytesOf(path), path.length);
        if (name != NONE)
            model->goneNames.push_back(GoneName{row, name});
    }
    // Unlike files, which get an entry only when marked, every process is written, so an earlier
    // length is reset to NONE.
    for (ModelProcess& process : model->processes)
        process.programNameLength =
            process.programPath.present()
                ? nameLengthBeforeMark(model->bytesOf(process.programPath),
                                       process.programPath.length)
                : NONE;
}

}  // namespace vemo
