#include "file_question.h"

#include <cstring>

#include "case_rules.h"
#include "linux_lines.h"

namespace vemo {

namespace {

bool equalIgnoringCase(const char* a, const std::string& b, std::size_t length) {
    if (length != b.size())
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isPath(const SnapshotModel& model, const ModelFile& file, const std::string& path) {
    return file.path.present() && file.path.length == path.size() &&
           std::memcmp(model.bytesOf(file.path), path.data(), path.size()) == 0;
}

}  // namespace

std::vector<std::uint32_t> matchingFiles(const SnapshotModel& model, const FileQuestion& question,
                                         bool sameSystem) {
    std::vector<std::uint32_t> rows;
    const std::uint32_t n = std::uint32_t(model.files.size());
    if (model.convention == Convention::Os2) {
        for (std::uint32_t row = 0; row < n; ++row) {
            const ModelFile& file = model.files[row];
            if (file.path.present() &&
                equalIgnoringCase(model.bytesOf(file.path), question.argument, file.path.length))
                rows.push_back(row);
        }
        return rows;
    }
    const bool identities = model.identities.size() == model.files.size();
    const FileIdentity& asked = question.identity;
    if (question.filesystem) {
        for (std::uint32_t row = 0; identities && asked.known && row < n; ++row)
            if (model.identities[row].known && model.identities[row].device == asked.device)
                rows.push_back(row);
        return rows;
    }
    for (std::uint32_t row = 0; row < n; ++row) {
        FileIdentity held = identities ? model.identities[row] : FileIdentity();
        bool bothKnown = asked.known && held.known;
        bool same = bothKnown && held.device == asked.device && held.inode == asked.inode;
        if (same || ((!sameSystem || !bothKnown) && isPath(model, model.files[row], question.path)))
            rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint32_t> deletedFiles(const SnapshotModel& model) {
    std::vector<std::uint32_t> rows;
    if (model.convention != Convention::Linux)
        return rows;
    const std::size_t mark = std::strlen(DELETED_MARK);
    for (std::uint32_t row = 0; row < model.files.size(); ++row) {
        TextRef path = model.files[row].path;
        if (path.present() && path.length >= mark &&
            std::memcmp(model.bytesOf(path) + path.length - mark, DELETED_MARK, mark) == 0)
            rows.push_back(row);
    }
    return rows;
}

}  // namespace vemo
