// How one system's facts read: the words of a file's kind and access, the
// name a process line shows, how paths compare, and the columns its lines
// have. The core asks the model's convention rather than naming a system.
#ifndef VEMO_SYSTEM_CONVENTION_H
#define VEMO_SYSTEM_CONVENTION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "attribution.h"
#include "row_cells.h"
#include "snapshot_model.h"

namespace vemo {

class SystemConvention {
public:
    virtual ~SystemConvention() = default;

    // The system's word in JSON: "os2", "linux".
    virtual const char* systemWord() const = 0;
    // The TYPE and ACCESS cells of a file's kind and access fields.
    virtual void appendKind(std::string* out, std::uint16_t kind) const = 0;
    virtual void appendAccess(std::string* out, std::uint16_t access) const = 0;
    // The name a process line shows, which also tells a process apart
    // across snapshots.
    virtual Cell nameCell(const SnapshotModel& model, const ModelProcess& process) const = 0;
    void appendProcessName(std::string* out, const SnapshotModel& model,
                           const ModelProcess& process) const {
        appendCell(out, nameCell(model, process));
    }
    // How the system's bytes read in text: escaped (Text), or as they are
    // (Word), as its report writes them.
    virtual CellKind textKind() const = 0;
    // A question's argument as the report's paths read.
    virtual void appendArgument(std::string* out, const std::string& argument) const = 0;
    // Whether a stored path names the asked one.
    virtual bool samePath(const char* path, std::size_t length, const std::string& asked) const = 0;
    // Whether files are told apart by their paths alone: no sockets, trees,
    // identities or descriptors to ask by.
    virtual bool byPathOnly() const = 0;

    // Columns that only some systems have.
    virtual bool hasUserColumn() const = 0;
    virtual bool hasDescriptorColumn() const = 0;
    virtual bool hasSocketFields() const = 0;
    // Whether #OPEN needs the handle list: without one a process may still
    // have its count of handle slots.
    virtual bool countNeedsList() const = 0;
    // Whether a file line is the report's own, written by its writer (and
    // lower-cased where held) rather than built as text.
    virtual bool reportFileLines() const = 0;

    // The header lines of the answers by file and by process, and the line
    // for a process without a handle list.
    virtual const char* fileAnswerHeader() const = 0;
    virtual const char* processAnswerHeader() const = 0;
    virtual const char* listMissingLine() const = 0;

    // The report's lines, and the files of its second table.
    virtual void writeReport(const SnapshotModel& model, const Attribution& attribution,
                             const std::vector<std::uint32_t>& unlisted, std::FILE* out) const = 0;
    virtual std::vector<std::uint32_t> unlisted(const SnapshotModel& model,
                                                const Attribution& attribution) const = 0;
};

const SystemConvention& os2Convention();
const SystemConvention& linuxConvention();
const SystemConvention& conventionOf(const SnapshotModel& model);

}  // namespace vemo

#endif
