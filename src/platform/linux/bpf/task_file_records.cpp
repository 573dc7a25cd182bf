/*
 * Turns the raw bytes of the kernel's walks into records, and those records into the descriptor
 * and mapping facts the rest of the program uses. Descriptor bytes come in pieces through
 * TaskFileStream, which decodes the records that are whole and keeps a cut one in pending_ until
 * the next piece completes it; end has to follow the last piece, or a cut walk would pass
 * unnoticed. Mappings and tasks have records of fixed size and are decoded in one call from a
 * complete walk. A decoder that meets an unknown layout or a cut record returns false with the
 * reason in *error.
 */
#include "task_file_records.h"

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "task_file_record.h"

namespace vemo {
namespace linuxhost {

namespace {

// Copies the value out instead of casting the pointer, because a record can start at any address:
// a header is 88 bytes, so one followed by a 5-byte path puts the next header at offset 93,
// unaligned for its 64-bit fields.
template <typename T>
T fieldAt(const char* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Type and offset both come from the shared struct, so a field whose width changes there is still
// read correctly here.
#define FIELD(record, name) \
    fieldAt<decltype(task_file_record::name)>(record, offsetof(task_file_record, name))

// The kernel's device numbers: 12 bits of major above 20 of minor.
std::uint64_t userDevice(std::uint32_t kernelDevice) {
    // For example 0x800001 gives major 8 and minor 1. makedev then packs them the way stat reports
    // a device, so the two can be compared.
    return makedev(kernelDevice >> 20, kernelDevice & 0xFFFFF);
}

}  // namespace

namespace {

// Decodes bytes into the records from index from on: those there are
// written over, their paths' room reused, and the rest let go of.
bool decodeFrom(const char* bytes, std::size_t length, std::size_t from,
                std::vector<TaskFileRecord>* records, std::string* error) {
    const std::size_t header = sizeof(task_file_record);
    // At most one record per header's bytes: one allocation, no copies.
    records->reserve(from + length / header);
    // Index of the next slot to fill. Slots below from belong to the caller and are left alone.
    std::size_t used = from;
    auto next = [&]() -> TaskFileRecord& {
        if (used == records->size())
            records->emplace_back();
        return (*records)[used++];
    };
    auto done = [&](bool whole) {
        // Drops slots left over from a longer earlier batch: with from 0, five old records and
        // three decoded, three remain. On failure the records decoded before the bad one stay, so
        // the caller has to go by the return value.
        records->resize(used);
        return whole;
    };
    std::size_t at = 0;
    while (at < length) {
        if (length - at < header) {
            *error = "the kernel's walk ends inside a record";
            return done(false);
        }
        const char* r = bytes + at;
        // The walk leaves reserved zero: set, it is a later layout's.
        if (FIELD(r, magic) != TASK_FILE_RECORD_MAGIC || FIELD(r, reserved) != 0) {
            *error = "the kernel's walk gives a record of another layout";
            return done(false);
        }
        // The slot may still hold an earlier batch's values, so a field added to the record has to
        // be assigned here too, or stale data shows through.
        TaskFileRecord& record = next();
        record.tgid = FIELD(r, tgid);
        record.tid = FIELD(r, tid);
        record.fd = FIELD(r, fd);
        record.flags = FIELD(r, flags);
        record.mode = FIELD(r, mode);
        record.device = FIELD(r, device);
        record.fsMagic = FIELD(r, fs_magic);
        record.position = FIELD(r, position);
        record.inode = FIELD(r, inode);
        record.size = FIELD(r, size);
        record.description = FIELD(r, description);
        record.table = FIELD(r, table);
        record.time = FIELD(r, time);
        std::int32_t pathLength = FIELD(r, path_length);
        at += header;
        // A negative length is the errno of the failed path, and no path bytes follow: the next
        // header starts right here.
        if (pathLength < 0) {
            record.pathError = pathLength;
            record.path.clear();
        } else {
            // TASK_FILE_PATH_MAX counts the terminating zero, so 4095 is the longest length
            // accepted. at is already past the header, so length - at is what remains for the
            // path.
            if (std::size_t(pathLength) >= TASK_FILE_PATH_MAX ||
                std::size_t(pathLength) > length - at) {
                // Gives back the slot just filled in part, so that the resize in done removes it.
                --used;
                *error = "the kernel's walk ends inside a path";
                return done(false);
            }
            record.pathError = 0;
            record.path.assign(bytes + at, std::size_t(pathLength));
            at += std::size_t(pathLength);
        }
    }
    return done(true);
}

}  // namespace

// Appends after the records already there.
bool decodeTaskFileRecords(const char* bytes, std::size_t length,
                           std::vector<TaskFileRecord>* records, std::string* error) {
    return decodeFrom(bytes, length, records->size(), records, error);
}

namespace {

// The bytes of the whole records bytes begins with; a header the decoder
// refuses counts as whole, so that decoding them says why.
std::size_t wholeRecords(const char* bytes, std::size_t length) {
    // With 200 bytes holding a record of 88 + 12 and the start of one of 88 + 20, the first takes
    // 100 and the second needs 108 of the 100 left, so the result is 100. at moves only past bytes
    // known to be present, which keeps length - at from wrapping.
    const std::size_t header = sizeof(task_file_record);
    std::size_t at = 0;
    while (length - at >= header) {
        const char* r = bytes + at;
        std::int32_t pathLength = FIELD(r, path_length);
        // These tests have to match decodeFrom's. If a length of 5000 were not caught here, the
        // record would merely look unfinished, and the stream would hold it back and wait for more
        // bytes instead of reporting it.
        if (FIELD(r, magic) != TASK_FILE_RECORD_MAGIC || FIELD(r, reserved) != 0 ||
            (pathLength >= 0 && std::size_t(pathLength) >= TASK_FILE_PATH_MAX))
            return at + header;
        std::size_t size = header + (pathLength > 0 ? std::size_t(pathLength) : 0);
        if (length - at < size)
            break;
        at += size;
    }
    return at;
}

}  // namespace

// Adds the piece's records after those already in *records, for a caller that collects the walk.
bool TaskFileStream::feed(const char* bytes, std::size_t length,
                          std::vector<TaskFileRecord>* records, std::string* error) {
    return take(bytes, length, records->size(), records, error);
}

// Writes the piece's records over those in *records, reusing their storage, so the caller has to
// be done with one batch before asking for the next, as streamWalk is.
bool TaskFileStream::replace(const char* bytes, std::size_t length,
                             std::vector<TaskFileRecord>* records, std::string* error) {
    return take(bytes, length, 0, records, error);
}

bool TaskFileStream::take(const char* bytes, std::size_t length, std::size_t from,
                          std::vector<TaskFileRecord>* records, std::string* error) {
    // Decoded where they are, but for a record begun in an earlier piece:
    // the kernel ends most pieces with a whole record, and a piece is
    // large.
    if (!pending_.empty()) {
        // From here bytes points into pending_, which must not change until the decoding below is
        // done.
        pending_.append(bytes, length);
        bytes = pending_.data();
        length = pending_.size();
    }
    std::size_t whole = wholeRecords(bytes, length);
    // A refusal leaves pending_ without its update, so the stream cannot go on afterwards;
    // streamWalk gives up the walk.
    if (!decodeFrom(bytes, whole, from, records, error))
        return false;
    // The tail is copied into a new string before pending_ is replaced, since bytes may point into
    // pending_ itself. It is always less than one record, so at most 4182 bytes are held.
    pending_ = std::string(bytes + whole, length - whole);
    return true;
}

// Bytes still pending are a record that was never completed. Decoding them is bound to fail, and
// is done for the message: cut inside the header or inside the path.
bool TaskFileStream::end(std::string* error) {
    std::vector<TaskFileRecord> rest;
    return pending_.empty() || decodeTaskFileRecords(pending_.data(), pending_.size(), &rest, error);
}

bool decodeTaskVmaRecords(const char* bytes, std::size_t length,
                          std::vector<TaskVmaRecord>* records, std::string* error) {
    const std::size_t size = sizeof(task_vma_record);
    // A record is 48 bytes, so 96 bytes are two records and 100 are refused before any is decoded.
    // An empty walk passes and adds nothing.
    if (length % size != 0) {
        *error = "the kernel's walk of mappings ends inside a record";
        return false;
    }
    records->reserve(records->size() + length / size);
    for (std::size_t at = 0; at < length; at += size) {
        const char* r = bytes + at;
        if (fieldAt<record_u32>(r, offsetof(task_vma_record, magic)) != TASK_VMA_RECORD_MAGIC ||
            fieldAt<record_u32>(r, offsetof(task_vma_record, reserved)) != 0) {
            *error = "the kernel's walk of mappings gives a record of another layout";
            // Records pushed before this one stay in *records, so a false return means the list is
            // incomplete.
            return false;
        }
        TaskVmaRecord record;
        record.tgid = fieldAt<record_u32>(r, offsetof(task_vma_record, tgid));
        record.tid = fieldAt<record_u32>(r, offsetof(task_vma_record, tid));
        record.flags = fieldAt<record_u32>(r, offsetof(task_vma_record, flags));
        record.device = fieldAt<record_u32>(r, offsetof(task_vma_record, device));
        record.inode = fieldAt<record_u64>(r, offsetof(task_vma_record, inode));
        record.start = fieldAt<record_u64>(r, offsetof(task_vma_record, start));
        record.end = fieldAt<record_u64>(r, offsetof(task_vma_record, end));
        records->push_back(record);
    }
    return true;
}

// Offers userDevice outside this file, for records such as TaskVmaRecord that keep the device in
// the kernel's encoding.
std::uint64_t deviceOf(std::uint32_t kernelDevice) { return userDevice(kernelDevice); }

namespace {

// offset is where the place begins within the task's record, and the member offsets are added to
// it. For an absent place the other fields are not read, so present has to be tested before they
// are used.
TaskPlaceRecord placeAt(const char* r, std::size_t offset) {
    TaskPlaceRecord place;
    place.present = fieldAt<record_u32>(r, offset + offsetof(task_place, present)) != 0;
    if (!place.present)
        return place;
    place.device = fieldAt<record_u32>(r, offset + offsetof(task_place, device));
    place.fsMagic = fieldAt<record_u32>(r, offset + offsetof(task_place, fs_magic));
    place.mode = fieldAt<record_u32>(r, offset + offsetof(task_place, mode));
    place.inode = fieldAt<record_u64>(r, offset + offsetof(task_place, inode));
    place.size = fieldAt<record_u64>(r, offset + offsetof(task_place, size));
    return place;
}

}  // namespace

bool decodeTaskRecords(const char* bytes, std::size_t length, std::vector<TaskRecord>* records,
                       std::string* error) {
    const std::size_t size = sizeof(task_record);
    if (length % size != 0) {
        *error = "the kernel's walk of tasks ends inside a record";
        return false;
    }
    records->reserve(records->size() + length / size);
    for (std::size_t at = 0; at < length; at += size) {
        const char* r = bytes + at;
        if (fieldAt<record_u32>(r, offsetof(task_record, magic)) != TASK_RECORD_MAGIC) {
            *error = "the kernel's walk of tasks gives a record of another layout";
            return false;
        }
        TaskRecord record;
        record.tgid = fieldAt<record_u32>(r, offsetof(task_record, tgid));
        record.tid = fieldAt<record_u32>(r, offsetof(task_record, tid));
        record.ppid = fieldAt<record_u32>(r, offsetof(task_record, ppid));
        record.euid = fieldAt<record_u32>(r, offsetof(task_record, euid));
        record.exitState = fieldAt<record_u32>(r, offsetof(task_record, exit_state));
        record.startTime = fieldAt<record_u64>(r, offsetof(task_record, start_time));
        // The name ends at its zero, or with the field.
        const char* comm = r + offsetof(task_record, comm);
        const void* nul = std::memchr(comm, 0, TASK_COMM_MAX);
        record.command.assign(comm, nul ? std::size_t(static_cast<const char*>(nul) - comm)
                                        : std::size_t(TASK_COMM_MAX));
        // The three places lie one after another, 32 bytes each from offset 96: cwd at 96, root at
        // 128, exe at 160. The TASK_ indexes have to keep the order the kernel's program writes.
        const std::size_t places = offsetof(task_record, places);
        record.cwd = placeAt(r, places + TASK_CWD * sizeof(task_place));
        record.root = placeAt(r, places + TASK_ROOT * sizeof(task_place));
        record.exe = placeAt(r, places + TASK_EXE * sizeof(task_place));
        records->push_back(std::move(record));
    }
    return true;
}

// Flags 0x3, private and writable, give read access only; 0x83, the same but shared, gives read
// and write.
MappedObject mappedObjectOf(const TaskVmaRecord& record) {
    // The mapping's flags maps shows as rwxs.
    const std::uint32_t VM_READ = 0x1, VM_WRITE = 0x2, VM_MAYSHARE = 0x80;
    MappedObject object;
    object.device = userDevice(record.device);
    object.inode = record.inode;
    // A private mapping never writes its file, whatever its own pages allow.
    object.access = (record.flags & VM_READ ? ACCESS_READ : 0) |
                    ((record.flags & VM_WRITE) && (record.flags & VM_MAYSHARE) ? ACCESS_WRITE : 0);
    // As maps writes it: at least eight lower-case hexadecimal digits.
    char range[48];
    // 0x400000 is written 00400000. Two addresses of 16 digits, the dash and the zero take 34
    // bytes, so the buffer holds the longest range.
    std::snprintf(range, sizeof range, "%08llx-%08llx", static_cast<unsigned long long>(record.start),
                  static_cast<unsigned long long>(record.end));
    object.range = range;
    return object;
}

DescriptorFacts& addDescriptor(const TaskFileRecord& record, DescriptorList* list) {
    DescriptorFacts d;
    d.fd = int(record.fd);
    d.flags = record.flags;
    d.position = record.position;
    // A failed path still gives a descriptor, with a fixed text standing for its link; a path that
    // was too long is told apart from other failures. The view borrows the record's path, so the
    // record has to outlive the call to add.
    const std::string_view link = record.pathError == 0 ? std::string_view(record.path)
                                  : record.pathError == -ENAMETOOLONG ? PATH_TOO_LONG
                                                                      : PATH_UNREADABLE;
    // Pipes, sockets and anonymous inodes are told apart by their link
    // text, as the /proc reader tells them.
    if (!objectInLink(link)) {
        d.object.known = true;
        d.object.device = userDevice(record.device);
        d.object.inode = record.inode;
        d.object.size = record.size;
        d.object.mode = record.mode;
    }
    d.hasDescription = true;
    d.walk.description = record.description;
    // The time is one clock's across both shards, so descriptors read on two threads can still be
    // put in a single order.
    d.walk.walkOrder = record.time;
    return list->add(d, link);
}

}  // namespace linuxhost
}  // namespace vemo
