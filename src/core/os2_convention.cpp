/*
 * Supplies the OS/2 side of the convention interface: how kinds, access, names and paths are put
 * into text, which columns exist, and which headers the answers carry. Its one object holds no
 * state, and callers reach it through os2Convention(). The report and the search for unlisted
 * files are passed on to functions elsewhere, and writeOs2Report in turn asks this object for the
 * line it prints when a handle list is missing.
 */
#include <cstring>

#include "case_rules.h"
#include "file_lines.h"
#include "report.h"
#include "system_convention.h"
#include "unlisted.h"

namespace vemo {

namespace {

// The layout's own report: attribute bits and open mode words, names as
// the snapshot has them, paths the same in any case of "A" to "Z".
class Os2Convention : public SystemConvention {
public:
    const char* systemWord() const override { return "os2"; }
    void appendKind(std::string* out, std::uint16_t kind) const override {
        appendAttributes(out, kind);
    }
    void appendAccess(std::string* out, std::uint16_t access) const override {
        appendOpenMode(out, access);
    }
    // The name as the snapshot has it.
    Cell nameCell(const SnapshotModel& model, const ModelProcess& process) const override {
        // A process without a command still yields a cell, an empty one, so callers need no case
        // of their own for it.
        return process.command.present()
                   ? Cell::text(model.bytesOf(process.command), process.command.length,
                                CellKind::Word)
                   : Cell::text("", 0, CellKind::Word);
    }
    CellKind textKind() const override { return CellKind::Word; }
    void appendArgument(std::string* out, const std::string& argument) const override {
        *out += argument;
    }
    // Both sides are folded byte by byte, so C:\OS2 equals c:\os2. A difference in length settles
    // the answer at once and keeps the index inside both texts. The casts keep bytes from 0x80 up
    // from turning negative where char is signed.
    bool samePath(const char* path, std::size_t length, const std::string& asked) const override {
        if (length != asked.size())
            return false;
        for (std::size_t i = 0; i < length; ++i)
            if (fold(static_cast<unsigned char>(path[i])) !=
                fold(static_cast<unsigned char>(asked[i])))
                return false;
        return true;
    }
    bool byPathOnly() const override { return true; }
    bool hasUserColumn() const override { return false; }
    bool hasDescriptorColumn() const override { return false; }
    bool hasSocketFields() const override { return false; }
    bool countNeedsList() const override { return false; }
    bool reportFileLines() const override { return true; }
    const char* fileAnswerHeader() const override {
        return "FILE\n\tSFN\t  SIZE   ATTRIB PATH\n\t\tPID\tPPID\tFROM\tPROCESS\n";
    }
    const char* processAnswerHeader() const override {
        return "PID\tPPID\t#OPEN\tPROCESS\n\tFROM\tSFN\t  SIZE   ATTRIB PATH\n";
    }
    const char* listMissingLine() const override { return "\t??? null ???\n"; }
    void writeReport(const SnapshotModel& model, const Attribution& attribution,
                     const std::vector<std::uint32_t>& unlisted, std::FILE* out) const override {
        writeOs2Report(model, attribution, unlisted, out);
    }
    std::vector<std::uint32_t> unlisted(const SnapshotModel& model,
                                        const Attribution& attribution) const override {
        return unlistedOs2(model, attribution);
    }
};

}  // namespace

const SystemConvention& os2Convention() {
    // Built on the first call and alive until the program ends, so the returned reference may be
    // kept.
    static const Os2Convention convention;
    return convention;
}

}  // namespace vemo
