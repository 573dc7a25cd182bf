/*
 * Converts a Linux SnapshotModel to and from one flat byte image: a magic and a header of counts,
 * then record sections, then one text pool that records point into by start and length. sectionsOf
 * turns the counts into the byte offset of each section, and parsing, size checking and
 * serializing work from that one layout. Reading goes through readHeader, then checkSize, then the
 * sections in file order, and stops at the first Fault. modelFitsImage applies the same record
 * checks to a model in memory and has to succeed before serializeModelImage, which checks nothing
 * itself.
 */
#include "model_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "linux/gone_names.h"
#include "linux/pathless_objects.h"
#include "socket_text.h"

namespace vemo {
namespace {

// The last byte of the magic is the version.
const char MAGIC_1[] = "VEMOLNX1";
const char MAGIC_2[] = "VEMOLNX2";
// Stated by hand because the arrays above also hold a terminating NUL: sizeof would give 9 and
// make the comparisons look at one byte too many.
const std::size_t MAGIC_SIZE = 8;
const std::uint32_t LINUX_CONVENTION = 1;
const std::uint32_t FLAG_HAS_LIST = 1;
// The header's sections field: which of the optional sections follow.
const std::uint32_t SECTION_IDENTITIES = 1;
const std::uint32_t SECTION_DESCRIPTORS = 2;
const std::uint32_t SECTION_USERS = 4;
const std::uint32_t SECTION_STARTS = 8;
const std::uint32_t SECTION_MACHINE = 16;
const std::uint32_t SECTION_POSITIONS = 32;  // version 2
// The bits run without a gap, so the highest valid value is also the sum: 31 for version 1 and 63
// for version 2. The message in readHeader that says "0 to" this value relies on that; a new bit
// has to continue the row.
const std::uint32_t SECTIONS_ALL_1 = SECTION_IDENTITIES | SECTION_DESCRIPTORS | SECTION_USERS |
                                     SECTION_STARTS | SECTION_MACHINE;
const std::uint32_t SECTIONS_ALL_2 = SECTIONS_ALL_1 | SECTION_POSITIONS;
const std::uint32_t LAST_HOLDING_KIND = std::uint32_t(HoldingKind::Count) - 1;

// Field positions inside the records.
const std::size_t HEADER_COUNTS = 12;
// Follows the magic (8 bytes), the convention (4) and four 4-byte numbers: 8 + 4 + 16 = 28. Used
// to place messages, while HeaderReader finds the fields by walking.
const std::size_t HEADER_SECTIONS = 28;
// Here and below, a text reference takes 8 bytes, start and then length, so a program path at 12
// puts the command at 20 and the flags at 28. The serializer writes the fields one after another
// without these constants; a position changed here needs the same change of order there.
const std::size_t PROCESS_PROGRAM = 12;
const std::size_t PROCESS_COMMAND = 20;
const std::size_t PROCESS_FLAGS = 28;
const std::size_t PROCESS_LIST = 32;
const std::size_t FILE_KIND = 4;
const std::size_t FILE_ACCESS = 8;
const std::size_t FILE_RESERVED = 12;
const std::size_t FILE_SIZE = 16;
const std::size_t FILE_PATH = 24;
const std::size_t IDENTITY_KNOWN = 16;
const std::size_t IDENTITY_RESERVED = 20;
const std::size_t USER_NAME = 4;
const std::size_t MACHINE_BOOT = 8;
const std::size_t SOCKET_RESERVED = 4;
const std::size_t SOCKET_INODE = 8;
const std::size_t SOCKET_NETNS = 16;
const std::size_t SOCKET_PEER = 24;
const std::size_t HOLDING_FILE = 4;
const std::size_t HOLDING_KIND = 8;
const char NUL_IN_TEXT[] = "NUL inside the text";

// Reads the lowest byte first, one byte at a time, so neither the host's byte order nor the
// alignment of p matters: 01 02 00 00 gives 513. The bytes are widened to unsigned before the
// shift, since a promoted int shifted by 24 could run into its sign bit.
std::uint32_t get32(const UCHAR* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t get64(const UCHAR* p) { return get32(p) | std::uint64_t(get32(p + 4)) << 32; }

// Takes the pointer by reference and leaves it just past the four bytes, which lets the serializer
// write a record as a plain sequence of calls. There is no bounds check: the buffer has to be
// sized beforehand.
void put32(UCHAR*& p, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        *p++ = UCHAR(value >> (8 * k));
}

void put64(UCHAR*& p, std::uint64_t value) {
    put32(p, std::uint32_t(value));
    put32(p, std::uint32_t(value >> 32));
}

// Where each part of an image begins, from its counts; 64-bit, so that no
// count can wrap the arithmetic on any host.
struct Sections {
    // Listed in file order. A section ends where the next one starts, so an optional section that
    // is left out has the same start as its successor. The fields hold absolute byte offsets from
    // the beginning of the image.
    std::uint64_t processes, users, starts, machine, files, identities, positions, sockets,
        handles, descriptors, holdings, text, end;
};

// The counts of an image, as wide as the arithmetic on them.
struct Counts {
    // The common form of a parsed header and a model in memory, so that reading and writing share
    // one layout calculation. kept holds the SECTION_ bits.
    std::uint64_t headerSize, processes, files, handles, textLength;
    std::uint32_t kept;
    std::uint64_t sockets, holdings;
};

// Adds up the sections in file order. An optional section has no count of its own: it has one
// record per process, file or handle entry when its bit is set, and none otherwise. With a 48-byte
// header and two process records of 40 bytes, users start at 48 + 80 = 128; without the users bit,
// the start times begin at 128 too. Reordering a line here moves the section for the parser but
// not for serializeModelImage, which has its own order of writes.
Sections sectionsOf(const Counts& c) {
    const std::uint64_t processes = c.processes, files = c.files, handles = c.handles;
    const std::uint32_t kept = c.kept;
    std::uint64_t users = (kept & SECTION_USERS) ? processes : 0;
    std::uint64_t starts = (kept & SECTION_STARTS) ? processes : 0;
    std::uint64_t machines = (kept & SECTION_MACHINE) ? 1 : 0;
    std::uint64_t identities = (kept & SECTION_IDENTITIES) ? files : 0;
    std::uint64_t descriptors = (kept & SECTION_DESCRIPTORS) ? handles : 0;
    std::uint64_t positions = (kept & SECTION_POSITIONS) ? files : 0;
    Sections s;
    s.processes = c.headerSize;
    s.users = s.processes + processes * MODEL_IMAGE_PROCESS_SIZE;
    s.starts = s.users + users * MODEL_IMAGE_USER_SIZE;
    s.machine = s.starts + starts * MODEL_IMAGE_START_SIZE;
    s.files = s.machine + machines * MODEL_IMAGE_MACHINE_SIZE;
    s.identities = s.files + files * MODEL_IMAGE_FILE_SIZE;
    s.positions = s.identities + identities * MODEL_IMAGE_IDENTITY_SIZE;
    s.sockets = s.positions + positions * MODEL_IMAGE_POSITION_SIZE;
    s.handles = s.sockets + c.sockets * MODEL_IMAGE_SOCKET_SIZE;
    s.descriptors = s.handles + handles * MODEL_IMAGE_HANDLE_SIZE;
    s.holdings = s.descriptors + descriptors * MODEL_IMAGE_DESCRIPTOR_SIZE;
    s.text = s.holdings + c.holdings * MODEL_IMAGE_HOLDING_SIZE;
    s.end = s.text + c.textLength;
    return s;
}

// Puts the flags that readHeader split apart back into the bit field. Since readHeader refuses
// unknown bits, the result for a header it accepted equals the field in the file.
std::uint32_t sectionsField(const ModelImageHeader& h) {
    return (h.identities ? SECTION_IDENTITIES : 0) | (h.descriptors ? SECTION_DESCRIPTORS : 0) |
           (h.users ? SECTION_USERS : 0) | (h.starts ? SECTION_STARTS : 0) |
           (h.machine ? SECTION_MACHINE : 0) | (h.positions ? SECTION_POSITIONS : 0);
}

Sections sectionsOf(const ModelImageHeader& h) {
    return sectionsOf(Counts{h.version == 1 ? MODEL_IMAGE_HEADER_SIZE : MODEL_IMAGE_HEADER_SIZE_2,
                             h.processes, h.files, h.handles, h.textLength, sectionsField(h),
                             h.sockets, h.holdings});
}

// An empty vector means the section is left out, which is also how an image without it is parsed.
// The machine section is kept as soon as one of its two texts is present; modelFitsImage and
// serializeModelImage repeat that condition and have to agree with it, or the bytes written would
// not match the layout.
std::uint32_t sectionsField(const SnapshotModel& model) {
    return (model.identities.empty() ? 0 : SECTION_IDENTITIES) |
           (model.descriptors.empty() ? 0 : SECTION_DESCRIPTORS) |
           (model.users.empty() ? 0 : SECTION_USERS) |
           (model.startTimes.empty() ? 0 : SECTION_STARTS) |
           (model.host.present() || model.bootId.present() ? SECTION_MACHINE : 0) |
           (model.positions.empty() ? 0 : SECTION_POSITIONS);
}

// The writer writes version 2 only.
Sections sectionsOf(const SnapshotModel& model) {
    return sectionsOf(Counts{MODEL_IMAGE_HEADER_SIZE_2, model.processes.size(),
                             model.files.size(), model.handles.size(), model.text.size(),
                             sectionsField(model), model.sockets.size(), model.holdings.size()});
}

// What is wrong with an image, and the byte offset of the field that says so.
struct Fault {
    std::string what;
    std::uint64_t offset = 0;
};

// Returns false so that a check can report and leave in one statement. A second call would
// overwrite the first message; the checks return at once, so the first problem found is the one
// kept.
bool fail(Fault* fault, std::string what, std::uint64_t offset) {
    fault->what = std::move(what);
    fault->offset = offset;
    return false;
}

// Turns a fault into the one-line message, for instance "bad magic at byte offset 0". Returning
// false lets callers write the success case and this call as one expression joined by ||.
bool failWith(std::string* error, const Fault& fault) {
    *error = fault.what + " at byte offset " + std::to_string(fault.offset);
    return false;
}

// How large the pools are that the records point into.
struct Pools {
    // Filled from the header's counts when parsing and from the vectors' sizes when checking a
    // model, so the same check functions serve both directions.
    std::uint64_t processes, files, handles, text;
};

// A record's name in messages, spelled out only for a message.
struct Owner {
    const char* kind;
    std::uint64_t index;
    std::string name() const { return kind + std::to_string(index); }
};

// A text of owner whose fields start at offset.
bool checkText(TextRef ref, bool optional, const char* what, const Owner& owner,
               std::uint64_t offset, const Pools& pools, Fault* fault) {
    // An absent text is accepted where it is optional, but its length has to be 0 then. The length
    // field lies 4 bytes after the start, hence the offset of that message.
    if (!ref.present()) {
        if (!optional)
            return fail(fault, owner.name() + " has no " + what, offset);
        if (ref.length != 0)
            return fail(fault,
                        owner.name() + " has no " + what + " but a length of " +
                            std::to_string(ref.length),
                        offset + 4);
        return true;
    }
    // The sum is made in 64 bits. In 32 bits a start of 4294967290 with a length of 10 would wrap
    // to 4 and pass; here it is 4294967300 and is compared as such. A text may end exactly at the
    // end of the pool.
    if (std::uint64_t(ref.start) + ref.length > pools.text)
        return fail(fault, what + (" of " + owner.name()) + " runs past the end of the text",
                    offset);
    return true;
}

// flags is passed beside the record because process.hasList has already dropped the other bits,
// and those have to be refused as well. offset is where the record begins in the image; the field
// positions are added to it for the messages.
bool checkProcess(const ModelProcess& process, std::uint32_t flags, std::uint64_t index,
                  std::uint64_t offset, const Pools& pools, Fault* fault) {
    const Owner owner{"process record ", index};
    if (!checkText(process.programPath, true, "program path", owner, offset + PROCESS_PROGRAM,
                   pools, fault) ||
        !checkText(process.command, true, "command", owner, offset + PROCESS_COMMAND, pools,
                   fault))
        return false;
    if ((flags & ~FLAG_HAS_LIST) != 0)
        return fail(fault,
                    "flags " + std::to_string(flags) + " of " + owner.name() + " are not 0 or 1",
                    offset + PROCESS_FLAGS);
    if (!process.hasList && (process.listStart != 0 || process.listLength != 0))
        return fail(fault, owner.name() + " has no handle list but a list span",
                    offset + PROCESS_LIST);
    // The span is an index range into the handle entries, again added up in 64 bits. With 5
    // entries, a start of 3 and a length of 2 just fits; a length of 3 gives 6 and is refused. Two
    // processes may name overlapping spans, as nothing here compares them.
    if (std::uint64_t(process.listStart) + process.listLength > pools.handles)
        return fail(fault, "handle list of " + owner.name() + " runs past the handle entries",
                    offset + PROCESS_LIST);
    return true;
}

// A user id of NONE is one the system did not give: it has no name.
bool checkUser(const ProcessUser& user, std::uint64_t index, std::uint64_t offset,
               const Pools& pools, Fault* fault) {
    const Owner owner{"user record ", index};
    if (!checkText(user.name, true, "name", owner, offset + USER_NAME, pools, fault))
        return false;
    if (user.uid == NONE && user.name.present())
        return fail(fault, owner.name() + " has a name but no user id", offset);
    return true;
}

// Where the snapshot was taken; with the section, it names one at least.
bool checkMachine(TextRef host, TextRef bootId, std::uint64_t offset, const Pools& pools,
                  Fault* fault) {
    const Owner owner{"machine record ", 0};
    if (!checkText(host, true, "host name", owner, offset, pools, fault) ||
        !checkText(bootId, true, "boot id", owner, offset + MACHINE_BOOT, pools, fault))
        return false;
    // Can fail only while parsing: modelFitsImage calls this check just when one of the two texts
    // is present, whereas a file can set the machine bit over an empty record.
    if (!host.present() && !bootId.present())
        return fail(fault, owner.name() + " names neither a host nor a boot", offset);
    return true;
}

// The kind and access as the image holds them, wider than the model's.
struct FileFields {
    // Holds the values until checkFile has accepted them, since a ModelFile has 16 bits for kind
    // and access. Narrowed first, a kind of 65537 would turn into 1 and pass.
    std::uint32_t kind, access, reserved;
    TextRef path;
};

bool checkFile(const FileFields& file, std::uint64_t index, std::uint64_t offset,
               const Pools& pools, Fault* fault) {
    const Owner owner{"file record ", index};
    const std::uint32_t lastKind = std::uint32_t(LinuxKind::Count) - 1;
    // Count is taken as the number of kinds, so the last valid value is one below it. A kind added
    // to the enum before Count is accepted here without a further change.
    if (file.kind > lastKind)
        return fail(fault,
                    "kind " + std::to_string(file.kind) + " of " + owner.name() + " is over " +
                        std::to_string(lastKind),
                    offset + FILE_KIND);
    if ((file.access & ~ACCESS_ALL) != 0)
        return fail(fault,
                    "access " + std::to_string(file.access) + " of " + owner.name() +
                        " has bits outside " + std::to_string(ACCESS_ALL),
                    offset + FILE_ACCESS);
    if (file.reserved != 0)
        return fail(fault, "reserved field of " + owner.name() + " is not 0",
                    offset + FILE_RESERVED);
    // The path is the one text of a record that is required: the false makes checkText refuse an
    // absent one. A path of length 0 that is present still passes.
    return checkText(file.path, false, "path", owner, offset + FILE_PATH, pools, fault);
}

bool checkHandle(std::uint32_t row, std::uint64_t index, std::uint64_t offset, const Pools& pools,
                 Fault* fault) {
    // A handle entry is an index into the file records, not a file's number field. With no file
    // records, even entry value 0 is refused.
    if (row >= pools.files)
        return fail(fault,
                    "handle entry " + std::to_string(index) + " names file record " +
                        std::to_string(row) + " of only " + std::to_string(pools.files),
                    offset);
    return true;
}

bool checkIdentity(std::uint32_t known, std::uint32_t reserved, std::uint64_t index,
                   std::uint64_t offset, Fault* fault) {
    const Owner owner{"identity record ", index};
    // Compared as the full 32-bit value before it becomes a bool, so 2 is refused and not taken
    // for true. When parsing, this check comes before the identity is stored.
    if (known > 1)
        return fail(fault,
                    "known " + std::to_string(known) + " of " + owner.name() + " is not 0 or 1",
                    offset + IDENTITY_KNOWN);
    if (reserved != 0)
        return fail(fault, "reserved field of " + owner.name() + " is not 0",
                    offset + IDENTITY_RESERVED);
    return true;
}

// Socket records name their rows in ascending order, as the model looks
// them up by row.
bool checkSocket(std::uint32_t row, std::uint32_t reserved, std::uint32_t previous,
                 std::uint64_t index, std::uint64_t offset, const Pools& pools, Fault* fault) {
    const Owner owner{"socket record ", index};
    if (row >= pools.files)
        return fail(fault,
                    owner.name() + " names file record " + std::to_string(row) + " of only " +
                        std::to_string(pools.files),
                    offset);
    // The order is strict, so two socket records cannot share a file record: rows 2, 5, 5 fail at
    // the third. For the first record there is nothing to compare with, and previous is ignored;
    // otherwise a first row of 0 would be refused.
    if (index > 0 && row <= previous)
        return fail(fault,
                    owner.name() + " is not after socket record " + std::to_string(index - 1) +
                        " by file record",
                    offset);
    if (reserved != 0)
        return fail(fault, "reserved field of " + owner.name() + " is not 0",
                    offset + SOCKET_RESERVED);
    return true;
}

// Holdings come by process and then by kind, and a process holds an object
// once of each kind: the holders of an object are counted by these.
class HoldingChecks {
public:
    // Keeps a reference to the pools, which therefore have to outlive the checker. It carries
    // state from one record to the next, so a pass over the holdings needs a fresh object.
    explicit HoldingChecks(const Pools& pools) : pools_(pools) {}

    // Call it for the records in order, with index counting up from 0. The range checks come first
    // because the file row is used as a vector index further down, and the remembered process and
    // kind are updated only for a record that is in order.
    bool check(std::uint32_t process, std::uint32_t file, std::uint32_t kind,
               std::uint64_t index, std::uint64_t offset, Fault* fault) {
        const Owner owner{"holding record ", index};
        if (process >= pools_.processes)
            return fail(fault,
                        owner.name() + " names process record " + std::to_string(process) +
                            " of only " + std::to_string(pools_.processes),
                        offset);
        if (file >= pools_.files)
            return fail(fault,
                        owner.name() + " names file record " + std::to_string(file) +
                            " of only " + std::to_string(pools_.files),
                        offset + HOLDING_FILE);
        if (kind > LAST_HOLDING_KIND)
            return fail(fault,
                        "kind " + std::to_string(kind) + " of " + owner.name() + " is over " +
                            std::to_string(LAST_HOLDING_KIND),
                        offset + HOLDING_KIND);
        // Equal process and kind are allowed, as one process may hold several files in the same
        // way. After process 1 with kind 2, process 1 with kind 1 is refused, while process 2 with
        // kind 0 is fine.
        if (index > 0 && (process < process_ || (process == process_ && kind < kind_)))
            return fail(fault,
                        owner.name() + " is not after holding record " +
                            std::to_string(index - 1) + " by process and kind",
                        offset);
        // A run is a stretch of records with the same process and kind. Remembering where it
        // starts makes clearing heldAt_ between runs unnecessary: entries left from earlier runs
        // are recognised by being no larger than runStart_.
        if (index == 0 || process != process_ || kind != kind_)
            runStart_ = index;
        process_ = process;
        kind_ = kind;
        // By file row: 1 + the last holding of it; only those of this run
        // repeat it. Files are bounded by the image, so this is too.
        if (heldAt_.empty())
            heldAt_.assign(std::size_t(pools_.files), 0);
        // Suppose records 0 to 3 are file 3, file 4, then a new kind with file 3 twice. At record
        // 2 the run starts at 2 and heldAt_[3] is 1, so it is new. That sets heldAt_[3] to 3, and
        // record 3 finds 3 > 2: it repeats record 3 - 1 = 2.
        if (heldAt_[file] > runStart_)
            return fail(fault,
                        owner.name() + " repeats holding record " +
                            std::to_string(heldAt_[file] - 1),
                        offset + HOLDING_FILE);
        heldAt_[file] = std::uint32_t(index + 1);
        return true;
    }

private:
    const Pools& pools_;
    // Allocated at the first record that passes the range and order checks, so an image without
    // holdings costs no table. 0 means that no holding of the file has been seen, which is why
    // positions are stored plus one.
    std::vector<std::uint32_t> heldAt_;
    std::uint64_t runStart_ = 0;
    std::uint32_t process_ = 0, kind_ = 0;
};

// offset is where the text begins in the image, and the place of the NUL inside the text is added
// to it. With a text at 500 and a NUL as its fourth character, the message names 503.
bool checkNoNul(const char* text, std::size_t length, std::uint64_t offset, Fault* fault) {
    if (const void* nul = std::memchr(text, 0, length))
        return fail(fault, NUL_IN_TEXT,
                    offset + std::uint64_t(static_cast<const char*>(nul) - text));
    return true;
}

// Comes before anything is allocated from the counts. No single count is to blame for the total,
// so the message points at the first of them.
bool checkImageSize(const Sections& s, Fault* fault) {
    if (s.end > MODEL_IMAGE_MAX_SIZE)
        return fail(fault,
                    "counts make an image of " + std::to_string(s.end) + " bytes, over " +
                        std::to_string(MODEL_IMAGE_MAX_SIZE),
                    HEADER_COUNTS);
    return true;
}

std::string convention(std::uint32_t value) {
    return "convention " + std::to_string(value) + " is not 1 (Linux)";
}

// Reads the header front to back; a field the file ends in is named.
class HeaderReader {
public:
    HeaderReader(const std::vector<UCHAR>& bytes, Fault* fault) : bytes_(bytes), fault_(fault) {}

    // The position moves only when the field was there, so the message for a cut-off field names
    // the byte where that field should begin. After a success, offset() - 4 is the start of a
    // 4-byte field just read.
    bool field(const char* what, std::uint32_t* value) {
        if (bytes_.size() < offset_ + 4)
            return fail(fault_, std::string("file too short for ") + what, offset_);
        *value = get32(&bytes_[offset_]);
        offset_ += 4;
        return true;
    }
    bool field(const char* what, std::uint64_t* value) {
        if (bytes_.size() < offset_ + 8)
            return fail(fault_, std::string("file too short for ") + what, offset_);
        *value = get64(&bytes_[offset_]);
        offset_ += 8;
        return true;
    }
    std::size_t offset() const { return offset_; }
    // Does no bounds check, unlike field; readHeader has made sure of the whole magic before it
    // calls this.
    void skip(std::size_t width) { offset_ += width; }

private:
    const std::vector<UCHAR>& bytes_;
    Fault* fault_;
    std::size_t offset_ = 0;
};

// Needs just the header's bytes and ignores what follows, so it serves both a reader that has
// fetched no more than the header and parseModelImage with the whole file. *header is set at the
// very end, and a failure leaves it as it was.
bool readHeader(const std::vector<UCHAR>& bytes, ModelImageHeader* header, Fault* fault) {
    // A short file that does not even begin like an image is one of
    // another kind, not a cut-off image.
    if (!beginsLikeModelImage(bytes) && !bytes.empty())
        return fail(fault, "bad magic", 0);
    // Reached with an empty file or with a true beginning of the magic: "VEM" is reported as too
    // short, while "abc" was already refused as bad magic.
    if (bytes.size() < MAGIC_SIZE)
        return fail(fault, "file too short for the magic", 0);
    ModelImageHeader h;
    // Eight bytes are present and match one of the two magics by now, so what is not version 1 has
    // to be version 2.
    h.version = std::memcmp(bytes.data(), MAGIC_1, MAGIC_SIZE) == 0 ? 1 : 2;
    HeaderReader reader(bytes, fault);
    reader.skip(MAGIC_SIZE);
    std::uint32_t value = 0;
    if (!reader.field("the convention", &value))
        return false;
    if (value != LINUX_CONVENTION)
        return fail(fault, convention(value), reader.offset() - 4);
    std::uint32_t kept = 0;
    if (!reader.field("the process count", &h.processes) ||
        !reader.field("the file count", &h.files) ||
        !reader.field("the handle entry count", &h.handles) ||
        !reader.field("the text length", &h.textLength) || !reader.field("the sections", &kept))
        return false;
    // A version 1 header ends with the sections field. Reading on would take the first bytes of
    // its process records for these three fields.
    if (h.version == 2 &&
        (!reader.field("the socket count", &h.sockets) ||
         !reader.field("the holding count", &h.holdings) ||
         !reader.field("the network namespace", &h.netns)))
        return false;
    const std::string sections = "sections " + std::to_string(kept) + " of the header";
    const std::uint32_t all = h.version == 1 ? SECTIONS_ALL_1 : SECTIONS_ALL_2;
    // Which bits are allowed depends on the version: 32, the positions, is valid in version 2 and
    // refused in version 1.
    if ((kept & ~all) != 0)
        return fail(fault, sections + " are not 0 to " + std::to_string(all), HEADER_SECTIONS);
    // A model cannot tell an empty section from a missing one: only the
    // missing one is written, so that each model has one image.
    if ((kept & SECTION_IDENTITIES) && h.files == 0)
        return fail(fault, sections + " keep identities of no file record", HEADER_SECTIONS);
    if ((kept & SECTION_DESCRIPTORS) && h.handles == 0)
        return fail(fault, sections + " keep descriptor numbers of no handle entry",
                    HEADER_SECTIONS);
    if ((kept & SECTION_USERS) && h.processes == 0)
        return fail(fault, sections + " keep users of no process record", HEADER_SECTIONS);
    if ((kept & SECTION_STARTS) && h.processes == 0)
        return fail(fault, sections + " keep start times of no process record", HEADER_SECTIONS);
    if ((kept & SECTION_POSITIONS) && h.files == 0)
        return fail(fault, sections + " keep positions of no file record", HEADER_SECTIONS);
    // The machine section has no count to compare with above; checkMachine refuses an empty one
    // later. These flags have to be set before the size check below, because sectionsOf reads them
    // to decide which sections take up room.
    h.identities = (kept & SECTION_IDENTITIES) != 0;
    h.descriptors = (kept & SECTION_DESCRIPTORS) != 0;
    h.users = (kept & SECTION_USERS) != 0;
    h.starts = (kept & SECTION_STARTS) != 0;
    h.machine = (kept & SECTION_MACHINE) != 0;
    h.positions = (kept & SECTION_POSITIONS) != 0;
    if (!checkImageSize(sectionsOf(h), fault))
        return false;
    *header = h;
    return true;
}

// The part of the image a file of size bytes ends in, when it is short.
bool checkSize(const ModelImageHeader& header, std::uint64_t size, Fault* fault) {
    // Accepts exactly the size that the header announces. It works from a size alone, so it can
    // run on what the file system reports before the records are read, and again on the bytes in
    // memory.
    const Sections s = sectionsOf(header);
    struct Part {
        const char* name;
        std::uint64_t start, end, width;
    };
    const Part parts[] = {
        {"process record ", s.processes, s.users, MODEL_IMAGE_PROCESS_SIZE},
        {"user record ", s.users, s.starts, MODEL_IMAGE_USER_SIZE},
        {"start time ", s.starts, s.machine, MODEL_IMAGE_START_SIZE},
        {"machine record ", s.machine, s.files, MODEL_IMAGE_MACHINE_SIZE},
        {"file record ", s.files, s.identities, MODEL_IMAGE_FILE_SIZE},
        {"identity record ", s.identities, s.positions, MODEL_IMAGE_IDENTITY_SIZE},
        {"position ", s.positions, s.sockets, MODEL_IMAGE_POSITION_SIZE},
        {"socket record ", s.sockets, s.handles, MODEL_IMAGE_SOCKET_SIZE},
        {"handle entry ", s.handles, s.descriptors, MODEL_IMAGE_HANDLE_SIZE},
        {"descriptor entry ", s.descriptors, s.holdings, MODEL_IMAGE_DESCRIPTOR_SIZE},
        {"holding record ", s.holdings, s.text, MODEL_IMAGE_HOLDING_SIZE},
    };
    // The parts are tried in file order, so the first one that is cut off is named. For a left-out
    // section after the first, start equals end, and a file too short for it has already been
    // reported under the part before.
    for (const Part& part : parts) {
        // With process records from byte 48, each 40 wide, a file of 100 bytes holds record 0
        // whole and part of record 1: (100 - 48) / 40 = 1, and the message points to 48 + 40 = 88.
        if (size < part.end) {
            // A file that shrank under its header still gets a place.
            std::uint64_t index = size > part.start ? (size - part.start) / part.width : 0;
            return fail(fault, "file too short for " + (part.name + std::to_string(index)),
                        part.start + index * part.width);
        }
    }
    if (size < s.end)
        return fail(fault,
                    "file too short for the text of " + std::to_string(header.textLength) +
                        " bytes",
                    s.text);
    if (size > s.end)
        return fail(fault, "bytes after the text", s.end);
    return true;
}

TextRef textAt(const UCHAR* p) { return TextRef{get32(p), get32(p + 4)}; }

// The image keeps every field of the model. These mirror the model's fields
// as the image knows them: a field added to the model that changes its size
// stops the build here until the image has a place for it.
struct ProcessFields {
    // Used for its size alone in the static_assert below, as are the other mirror structs up to
    // there. Types and order have to follow the model's struct, because padding counts towards the
    // size.
    std::uint32_t pid, ppid, handleCount;
    TextRef programPath, command;
    bool hasList;
    std::uint32_t listStart, listLength;
    std::uint32_t programNameLength;  // not kept: read back from the path text
};
struct FileRowFields {
    // Mirrors ModelFile as it is in memory, with 16-bit kind and access. FileFields above is the
    // other view, with the widths of the image.
    std::uint32_t number;
    std::uint16_t kind, access;
    TextRef path;
    std::uint64_t size;
};
struct IdentityFields {
    std::uint64_t device, inode;
    bool known;
};
struct UserFields {
    std::uint32_t uid;
    TextRef name;
};
struct HoldingFields {
    std::uint32_t process, file;
    HoldingKind kind;
};
struct ModelFields {
    Convention convention;
    std::vector<ModelProcess> processes;
    std::vector<ModelFile> files;
    std::vector<std::uint32_t> handles;
    std::string text;
    std::vector<FileIdentity> identities;
    std::vector<std::uint32_t> descriptors;
    std::vector<ProcessUser> users;
    std::vector<std::uint64_t> startTimes;
    TextRef host;
    TextRef bootId;
    std::vector<std::uint64_t> positions;
    std::vector<ModelHolding> holdings;
    // Kept (version 2): row, inode, netns and peer. The ends are read back
    // from the path text.
    std::vector<SocketLink> sockets;
    std::vector<GoneName> goneNames;  // not kept: read back from the path text
    // Not kept: read back from the links' text and the sockets' inodes. An
    // eventfd's id is not, as a replay asks no descriptor of its own.
    std::vector<PathlessObject> pathless;
    std::uint64_t netns;
    std::string reader;  // which reader took it: not kept, a replay has none
};
// When this stops the build, a mirror struct and its model struct differ in size. A new field to
// be kept needs a place in the parser, the checks and the serializer, and room in the record size,
// before it is added to the mirror; one that is rebuilt or dropped needs just the mirror and a
// note saying so.
static_assert(sizeof(ModelProcess) == sizeof(ProcessFields) &&
                  sizeof(ModelFile) == sizeof(FileRowFields) &&
                  sizeof(FileIdentity) == sizeof(IdentityFields) &&
                  sizeof(ProcessUser) == sizeof(UserFields) &&
                  sizeof(ModelHolding) == sizeof(HoldingFields) &&
                  sizeof(SnapshotModel) == sizeof(ModelFields),
              "the snapshot model has a field the model image does not keep");

}  // namespace

// Compares as many bytes as there are, up to the magic's length, so a cut-off file still counts as
// a model image and gets a message about what is missing. "VEMOLNX" matches both versions; an
// empty file matches neither.
bool beginsLikeModelImage(const std::vector<UCHAR>& bytes) {
    std::size_t present = std::min(bytes.size(), MAGIC_SIZE);
    return present != 0 && (std::memcmp(bytes.data(), MAGIC_1, present) == 0 ||
                            std::memcmp(bytes.data(), MAGIC_2, present) == 0);
}

bool beginsWithModelImageMagic(const std::vector<UCHAR>& bytes) {
    return bytes.size() >= MAGIC_SIZE && beginsLikeModelImage(bytes);
}

// With fewer than 8 bytes the version is unknown and the version 1 size is returned. A caller can
// thus read that much first, ask again, and then fetch the rest of a version 2 header.
std::size_t modelImageHeaderSize(const std::vector<UCHAR>& bytes) {
    return bytes.size() >= MAGIC_SIZE && std::memcmp(bytes.data(), MAGIC_2, MAGIC_SIZE) == 0
               ? MODEL_IMAGE_HEADER_SIZE_2
               : MODEL_IMAGE_HEADER_SIZE;
}

bool parseModelImageHeader(const std::vector<UCHAR>& bytes, ModelImageHeader* header,
                           std::string* error) {
    Fault fault;
    return readHeader(bytes, header, &fault) || failWith(error, fault);
}

std::uint64_t modelImageSize(const ModelImageHeader& header) { return sectionsOf(header).end; }

std::uint64_t modelImageTextOffset(const ModelImageHeader& header) {
    return sectionsOf(header).text;
}

// For a caller that finds a NUL before the image is parsed. Going through fail and failWith gives
// the same wording as parseModelImage would for that byte.
std::string nulInTextError(std::uint64_t offset) {
    Fault fault;
    fail(&fault, NUL_IN_TEXT, offset);
    std::string error;
    failWith(&error, fault);
    return error;
}

bool checkModelImageSize(const ModelImageHeader& header, std::uint64_t fileSize,
                         std::string* error) {
    Fault fault;
    return checkSize(header, fileSize, &fault) || failWith(error, fault);
}

// Builds the result in a local model and moves it to *model at the end, so a failure leaves *model
// untouched. The sections are read in file order, which makes the reported problem the first one
// in the file, apart from the header and size checks that come before.
bool parseModelImage(const std::vector<UCHAR>& bytes, SnapshotModel* model, std::string* error) {
    Fault fault;
    ModelImageHeader header;
    if (!readHeader(bytes, &header, &fault) || !checkSize(header, bytes.size(), &fault))
        return failWith(error, fault);
    // The size is right: the counts are as small as the file, and the
    // tables below no larger than its bytes.
    const Sections s = sectionsOf(header);
    const Pools pools{header.processes, header.files, header.handles, header.textLength};
    SnapshotModel parsed;
    parsed.convention = Convention::Linux;
    parsed.netns = header.netns;

    parsed.processes.resize(header.processes);
    for (std::uint32_t i = 0; i < header.processes; ++i) {
        std::uint64_t offset = s.processes + std::uint64_t(i) * MODEL_IMAGE_PROCESS_SIZE;
        const UCHAR* p = &bytes[std::size_t(offset)];
        ModelProcess& process = parsed.processes[i];
        process.pid = get32(p);
        process.ppid = get32(p + 4);
        process.handleCount = get32(p + 8);
        process.programPath = textAt(p + PROCESS_PROGRAM);
        process.command = textAt(p + PROCESS_COMMAND);
        // Kept as the raw value so that checkProcess sees the bits that hasList cannot hold.
        std::uint32_t flags = get32(p + PROCESS_FLAGS);
        process.hasList = (flags & FLAG_HAS_LIST) != 0;
        process.listStart = get32(p + PROCESS_LIST);
        process.listLength = get32(p + PROCESS_LIST + 4);
        if (!checkProcess(process, flags, i, offset, pools, &fault))
            return failWith(error, fault);
    }

    if (header.users) {
        parsed.users.resize(header.processes);
        for (std::uint32_t i = 0; i < header.processes; ++i) {
            std::uint64_t offset = s.users + std::uint64_t(i) * MODEL_IMAGE_USER_SIZE;
            const UCHAR* p = &bytes[std::size_t(offset)];
            ProcessUser& user = parsed.users[i];
            user.uid = get32(p);
            user.name = textAt(p + USER_NAME);
            if (!checkUser(user, i, offset, pools, &fault))
                return failWith(error, fault);
        }
    }

    // Start times have no check of their own: every 64-bit value is accepted. Entry i belongs to
    // process record i.
    if (header.starts) {
        parsed.startTimes.resize(header.processes);
        for (std::uint32_t i = 0; i < header.processes; ++i)
            parsed.startTimes[i] = get64(
                &bytes[std::size_t(s.starts + std::uint64_t(i) * MODEL_IMAGE_START_SIZE)]);
    }

    if (header.machine) {
        const UCHAR* p = &bytes[std::size_t(s.machine)];
        parsed.host = textAt(p);
        parsed.bootId = textAt(p + MACHINE_BOOT);
        if (!checkMachine(parsed.host, parsed.bootId, s.machine, pools, &fault))
            return failWith(error, fault);
    }

    parsed.files.resize(header.files);
    for (std::uint32_t i = 0; i < header.files; ++i) {
        std::uint64_t offset = s.files + std::uint64_t(i) * MODEL_IMAGE_FILE_SIZE;
        const UCHAR* p = &bytes[std::size_t(offset)];
        const FileFields fields{get32(p + FILE_KIND), get32(p + FILE_ACCESS),
                                get32(p + FILE_RESERVED), textAt(p + FILE_PATH)};
        if (!checkFile(fields, i, offset, pools, &fault))
            return failWith(error, fault);
        // From here on the values are known to fit, so the narrowing below loses nothing.
        ModelFile& file = parsed.files[i];
        file.number = get32(p);
        file.kind = std::uint16_t(fields.kind);
        file.access = std::uint16_t(fields.access);
        file.size = get64(p + FILE_SIZE);
        file.path = fields.path;
    }

    if (header.identities) {
        parsed.identities.resize(header.files);
        for (std::uint32_t i = 0; i < header.files; ++i) {
            std::uint64_t offset = s.identities + std::uint64_t(i) * MODEL_IMAGE_IDENTITY_SIZE;
            const UCHAR* p = &bytes[std::size_t(offset)];
            std::uint32_t known = get32(p + IDENTITY_KNOWN);
            if (!checkIdentity(known, get32(p + IDENTITY_RESERVED), i, offset, &fault))
                return failWith(error, fault);
            parsed.identities[i] = FileIdentity{get64(p), get64(p + 8), known != 0};
        }
    }

    if (header.positions) {
        parsed.positions.resize(header.files);
        for (std::uint32_t i = 0; i < header.files; ++i)
            parsed.positions[i] = get64(
                &bytes[std::size_t(s.positions + std::uint64_t(i) * MODEL_IMAGE_POSITION_SIZE)]);
    }

    // Sockets depend on their count alone and have no bit in the sections field. The same goes for
    // the holdings further down.
    parsed.sockets.resize(header.sockets);
    for (std::uint32_t i = 0; i < header.sockets; ++i) {
        std::uint64_t offset = s.sockets + std::uint64_t(i) * MODEL_IMAGE_SOCKET_SIZE;
        const UCHAR* p = &bytes[std::size_t(offset)];
        SocketLink& link = parsed.sockets[i];
        link.row = get32(p);
        // The record before this one has passed the check already, so its row is a valid one to
        // compare with. For the first record the 0 is a filler that checkSocket does not look at.
        if (!checkSocket(link.row, get32(p + SOCKET_RESERVED), i > 0 ? parsed.sockets[i - 1].row : 0,
                         i, offset, pools, &fault))
            return failWith(error, fault);
        link.inode = get64(p + SOCKET_INODE);
        link.netns = get64(p + SOCKET_NETNS);
        link.peer = get64(p + SOCKET_PEER);
    }

    parsed.handles.resize(header.handles);
    for (std::uint32_t i = 0; i < header.handles; ++i) {
        std::uint64_t offset = s.handles + std::uint64_t(i) * MODEL_IMAGE_HANDLE_SIZE;
        parsed.handles[i] = get32(&bytes[std::size_t(offset)]);
        if (!checkHandle(parsed.handles[i], i, offset, pools, &fault))
            return failWith(error, fault);
    }

    // Runs parallel to the handles: descriptors[i] is the number under which handle entry i is
    // open, so a process's list span selects the same stretch of both vectors.
    if (header.descriptors) {
        parsed.descriptors.resize(header.handles);
        for (std::uint32_t i = 0; i < header.handles; ++i)
            parsed.descriptors[i] = get32(
                &bytes[std::size_t(s.descriptors + std::uint64_t(i) * MODEL_IMAGE_DESCRIPTOR_SIZE)]);
    }

    parsed.holdings.resize(header.holdings);
    HoldingChecks holdings(pools);
    for (std::uint32_t i = 0; i < header.holdings; ++i) {
        std::uint64_t offset = s.holdings + std::uint64_t(i) * MODEL_IMAGE_HOLDING_SIZE;
        const UCHAR* p = &bytes[std::size_t(offset)];
        // Stays an integer until the check has passed; only then does it become a HoldingKind,
        // which code elsewhere may take to be one of the listed values.
        const std::uint32_t kind = get32(p + HOLDING_KIND);
        ModelHolding& holding = parsed.holdings[i];
        holding.process = get32(p);
        holding.file = get32(p + HOLDING_FILE);
        if (!holdings.check(holding.process, holding.file, kind, i, offset, &fault))
            return failWith(error, fault);
        holding.kind = HoldingKind(kind);
    }

    // Pointer arithmetic instead of indexing, because with an empty text the section starts at the
    // end of the bytes, where bytes[s.text] would be out of range.
    const char* text = reinterpret_cast<const char*>(bytes.data()) + std::size_t(s.text);
    if (!checkNoNul(text, header.textLength, s.text, &fault))
        return failWith(error, fault);
    // The text has to be in place before the calls below, which read the paths in it. They fill in
    // what the image leaves out.
    parsed.text.assign(text, header.textLength);
    // The second argument says whether the image could keep socket records itself, as version 2
    // does and version 1 does not.
    readSocketsFromText(&parsed, header.version >= 2);

    // Images keep paths as the kernel gave them, marks and all, and the
    // links of objects without a path.
    noteGoneNames(&parsed);
    // Draws on the sockets' inodes as well as the text, so it has to come after the sockets are
    // complete.
    notePathlessObjects(&parsed);
    *model = std::move(parsed);
    return true;
}

// Runs the parser's checks on a model before it is written, so that what is written can be read
// back. The first problem ends it. No file exists yet, so the message gives what is wrong and
// drops the byte offset, although the checks are still handed one.
bool modelFitsImage(const SnapshotModel& model, std::string* error) {
    Fault fault;
    if (model.convention != Convention::Linux) {
        *error = convention(std::uint32_t(model.convention));
        return false;
    }
    // An optional section is either left out or complete, because the image stores no separate
    // count for it. With 3 identities for 4 files, sectionsOf would reserve 4 records and the
    // serializer write 3, and whatever follows would lie one record too early. The four
    // comparisons after this one guard the other optional sections in the same way.
    if (!model.identities.empty() && model.identities.size() != model.files.size()) {
        *error = "identities cover " + std::to_string(model.identities.size()) + " of the " +
                 std::to_string(model.files.size()) + " file records";
        return false;
    }
    if (!model.users.empty() && model.users.size() != model.processes.size()) {
        *error = "users cover " + std::to_string(model.users.size()) + " of the " +
                 std::to_string(model.processes.size()) + " process records";
        return false;
    }
    if (!model.startTimes.empty() && model.startTimes.size() != model.processes.size()) {
        *error = "start times cover " + std::to_string(model.startTimes.size()) + " of the " +
                 std::to_string(model.processes.size()) + " process records";
        return false;
    }
    if (!model.descriptors.empty() && model.descriptors.size() != model.handles.size()) {
        *error = "descriptor numbers cover " + std::to_string(model.descriptors.size()) +
                 " of the " + std::to_string(model.handles.size()) + " handle entries";
        return false;
    }
    if (!model.positions.empty() && model.positions.size() != model.files.size()) {
        *error = "positions cover " + std::to_string(model.positions.size()) + " of the " +
                 std::to_string(model.files.size()) + " file records";
        return false;
    }
    const Sections s = sectionsOf(model);
    const Pools pools{model.processes.size(), model.files.size(), model.handles.size(),
                      model.text.size()};
    // fits is part of each loop's condition below, so after a failure no later check runs and the
    // first message stays in fault.
    bool fits = checkImageSize(s, &fault);
    for (std::size_t i = 0; fits && i < model.processes.size(); ++i) {
        const ModelProcess& process = model.processes[i];
        // The flags are rebuilt from the bool, so the test for unknown bits cannot fail here. In
        // the same way the reserved fields are passed as 0 below, and identities need no check, as
        // their bool is written as 0 or 1.
        fits = checkProcess(process, process.hasList ? FLAG_HAS_LIST : 0, i,
                            s.processes + i * MODEL_IMAGE_PROCESS_SIZE, pools, &fault);
    }
    for (std::size_t i = 0; fits && i < model.users.size(); ++i)
        fits = checkUser(model.users[i], i, s.users + i * MODEL_IMAGE_USER_SIZE, pools, &fault);
    if (fits && (model.host.present() || model.bootId.present()))
        fits = checkMachine(model.host, model.bootId, s.machine, pools, &fault);
    for (std::size_t i = 0; fits && i < model.files.size(); ++i) {
        const ModelFile& file = model.files[i];
        fits = checkFile(FileFields{file.kind, file.access, 0, file.path}, i,
                         s.files + i * MODEL_IMAGE_FILE_SIZE, pools, &fault);
    }
    for (std::size_t i = 0; fits && i < model.handles.size(); ++i)
        fits = checkHandle(model.handles[i], i, s.handles + i * MODEL_IMAGE_HANDLE_SIZE, pools,
                           &fault);
    for (std::size_t i = 0; fits && i < model.sockets.size(); ++i)
        fits = checkSocket(model.sockets[i].row, 0, i > 0 ? model.sockets[i - 1].row : 0, i,
                           s.sockets + i * MODEL_IMAGE_SOCKET_SIZE, pools, &fault);
    // Holds its own record of the order and of repeats, so it has to see the holdings from the
    // first one on.
    HoldingChecks holdings(pools);
    for (std::size_t i = 0; fits && i < model.holdings.size(); ++i) {
        const ModelHolding& holding = model.holdings[i];
        fits = holdings.check(holding.process, holding.file, std::uint32_t(holding.kind), i,
                              s.holdings + i * MODEL_IMAGE_HOLDING_SIZE, &fault);
    }
    if (fits)
        fits = checkNoNul(model.text.data(), model.text.size(), s.text, &fault);
    if (!fits)
        *error = fault.what;
    return fits;
}

// Expects a model that modelFitsImage has accepted; counts are cut to 32 bits here without a test.
// The buffer gets its full size at once and p walks through it, so the order of the writes has to
// be the order in sectionsOf, and the number of bytes per record has to match the record sizes
// used there.
std::vector<UCHAR> serializeModelImage(const SnapshotModel& model) {
    const Sections s = sectionsOf(model);
    std::vector<UCHAR> bytes(std::size_t(s.end));
    UCHAR* p = bytes.data();
    // The output is version 2 whatever the model came from, so a version 1 image that is parsed
    // and written again changes its version.
    std::memcpy(p, MAGIC_2, MAGIC_SIZE);
    p += MAGIC_SIZE;
    put32(p, std::uint32_t(model.convention));
    put32(p, std::uint32_t(model.processes.size()));
    put32(p, std::uint32_t(model.files.size()));
    put32(p, std::uint32_t(model.handles.size()));
    put32(p, std::uint32_t(model.text.size()));
    put32(p, sectionsField(model));
    put32(p, std::uint32_t(model.sockets.size()));
    put32(p, std::uint32_t(model.holdings.size()));
    put64(p, model.netns);
    for (const ModelProcess& process : model.processes) {
        put32(p, process.pid);
        put32(p, process.ppid);
        put32(p, process.handleCount);
        put32(p, process.programPath.start);
        put32(p, process.programPath.length);
        put32(p, process.command.start);
        put32(p, process.command.length);
        put32(p, process.hasList ? FLAG_HAS_LIST : 0);
        put32(p, process.listStart);
        put32(p, process.listLength);
    }
    // Does nothing when the vector is empty, which is the same condition that left the section's
    // bit out of the header. The other optional vectors work alike.
    for (const ProcessUser& user : model.users) {
        put32(p, user.uid);
        put32(p, user.name.start);
        put32(p, user.name.length);
    }
    for (std::uint64_t start : model.startTimes)
        put64(p, start);
    // The same condition as in sectionsField; if they differed, the sections after this one would
    // be shifted by a machine record.
    if (model.host.present() || model.bootId.present()) {
        put32(p, model.host.start);
        put32(p, model.host.length);
        put32(p, model.bootId.start);
        put32(p, model.bootId.length);
    }
    for (const ModelFile& file : model.files) {
        put32(p, file.number);
        put32(p, file.kind);
        put32(p, file.access);
        // The reserved field. It has to be written as 0, since the parser refuses another value,
        // and it puts the size at byte 16 of the record.
        put32(p, 0);
        put64(p, file.size);
        put32(p, file.path.start);
        put32(p, file.path.length);
    }
    for (const FileIdentity& identity : model.identities) {
        put64(p, identity.device);
        put64(p, identity.inode);
        put32(p, identity.known ? 1 : 0);
        put32(p, 0);
    }
    for (std::uint64_t position : model.positions)
        put64(p, position);
    for (const SocketLink& link : model.sockets) {
        put32(p, link.row);
        put32(p, 0);
        put64(p, link.inode);
        put64(p, link.netns);
        put64(p, link.peer);
    }
    for (std::uint32_t row : model.handles)
        put32(p, row);
    for (std::uint32_t descriptor : model.descriptors)
        put32(p, descriptor);
    for (const ModelHolding& holding : model.holdings) {
        put32(p, holding.process);
        put32(p, holding.file);
        put32(p, std::uint32_t(holding.kind));
    }
    // With an empty text, p already stands one past the last byte and nothing is left to copy.
    if (!model.text.empty())
        std::memcpy(p, model.text.data(), model.text.size());
    return bytes;
}

}  // namespace vemo
