/*
 * Finds the open files no process accounts for, in two passes: the first goes over the processes,
 * marking the files they list and noting their program paths, and the second collects the file
 * rows left. The passes cannot be merged, since a later process may list an earlier file row.
 * unlistedFiles leaves the choice of rule to the model's convention.
 */
#include "unlisted.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "file_lines.h"
#include "system_convention.h"

namespace vemo {

std::vector<std::uint32_t> unlistedOs2(const SnapshotModel& model, const Attribution& attribution) {
    Marks marks;
    marks.listed.assign(model.files.size(), false);
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        const ModelProcess& process = model.processes[row];
        if (process.programPath.present())
            named_ofh(&marks, model.bytesOf(process.programPath), process.programPath.length);
        NewHandles handles = attribution.isnfh(row);
        for (std::uint32_t i = 0; i < handles.count; ++i)
            marks.listed[handles.rows[i]] = true;
    }
    std::vector<std::uint32_t> rows;
    std::string scratch;
    for (std::uint32_t row = 0; row < model.files.size(); ++row)
        if (readsUpperCase(model, row) && !accountedFor(model, marks, row, &scratch))
            rows.push_back(row);
    return rows;
}

std::vector<std::uint32_t> unlistedLinux(const SnapshotModel& model,
                                         const Attribution& attribution) {
    std::vector<bool> listed(model.files.size(), false);
    // The set holds views rather than copies, so the model's bytes must stay put until the second
    // pass ends.
    std::unordered_set<std::string_view> programPaths;
    for (std::uint32_t row = 0; row < model.processes.size(); ++row) {
        const ModelProcess& process = model.processes[row];
        if (process.programPath.present())
            programPaths.emplace(model.bytesOf(process.programPath), process.programPath.length);
        NewHandles handles = attribution.isnfh(row);
        for (std::uint32_t i = 0; i < handles.count; ++i)
            listed[handles.rows[i]] = true;
    }
    std::vector<std::uint32_t> rows;
    for (std::uint32_t row = 0; row < model.files.size(); ++row) {
        // The program test goes by path, not by row: each row with a process's program path is
        // left out, even one no handle names. A row without a path can only be accounted for by a
        // handle.
        const ModelFile& file = model.files[row];
        if (!listed[row] && file.number != NOT_OPEN &&
            !(file.path.present() &&
              programPaths.count(std::string_view(model.bytesOf(file.path), file.path.length))))
            rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint32_t> unlistedFiles(const SnapshotModel& model, const Attribution& attribution) {
    return conventionOf(model).unlisted(model, attribution);
}

}  // namespace vemo
