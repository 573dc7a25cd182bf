/*
 * Answers, for Linux snapshots, the questions that shared code asks through SystemConvention:
 * which words and columns to show, how to compare paths and which report to write. The class holds
 * no data; its methods return constants or forward to the Linux functions, and linuxConvention
 * hands out the one shared object.
 */
#include <cstring>

#include "linux_lines.h"
#include "report.h"
#include "system_convention.h"
#include "unlisted.h"

namespace vemo {

namespace {

// Linux's terms: kind words and access letters, paths escaped and compared
// byte for byte, a user and a descriptor column.
class LinuxConvention : public SystemConvention {
public:
    const char* systemWord() const override { return "linux"; }
    void appendKind(std::string* out, std::uint16_t kind) const override {
        *out += linuxKindWord(kind);
    }
    void appendAccess(std::string* out, std::uint16_t access) const override {
        // The qualification is needed: the member hides the free function of the same name, so an
        // unqualified call would recurse without end.
        vemo::appendAccess(out, access);
    }
    Cell nameCell(const SnapshotModel& model, const ModelProcess& process) const override {
        return linuxNameCell(model, process);
    }
    CellKind textKind() const override { return CellKind::Text; }
    void appendArgument(std::string* out, const std::string& argument) const override {
        appendEscaped(out, argument.data(), argument.size());
    }
    bool samePath(const char* path, std::size_t length, const std::string& asked) const override {
        // Lengths are compared first, so memcmp stays within both strings and a mere prefix
        // doesn't match.
        return length == asked.size() && std::memcmp(path, asked.data(), length) == 0;
    }
    bool byPathOnly() const override { return false; }
    bool hasUserColumn() const override { return true; }
    bool hasDescriptorColumn() const override { return true; }
    bool hasSocketFields() const override { return true; }
    // openCountKnown relies on this: without a list, a process's open count is unknown rather than
    // zero.
    bool countNeedsList() const override { return true; }
    bool reportFileLines() const override { return false; }
    const char* fileAnswerHeader() const override {
        // The second line names the columns of the indented holder rows under each file; its
        // leading tabs set their depth.
        return "FILE\n\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n\t\tPID\tPPID\tFROM\tFD\tPROCESS\n";
    }
    const char* processAnswerHeader() const override {
        return "PID\tPPID\tUSER\t#OPEN\tPROCESS\n\tFROM\tFD\tDESC\tSIZE\tTYPE\tACCESS\tPATH\n";
    }
    const char* listMissingLine() const override { return "\t(unreadable)\n"; }
    void writeReport(const SnapshotModel& model, const Attribution& attribution,
                     const std::vector<std::uint32_t>& unlisted, std::FILE* out) const override {
        writeLinuxReport(model, attribution, unlisted, out);
    }
    std::vector<std::uint32_t> unlisted(const SnapshotModel& model,
                                        const Attribution& attribution) const override {
        return unlistedLinux(model, attribution);
    }
};

}  // namespace

const SystemConvention& linuxConvention() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const LinuxConvention convention;
    return convention;
}

}  // namespace vemo
