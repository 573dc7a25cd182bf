// Any bytes as the kernel's walk: the decoder reads only within them (the
// sanitizer tells), what it accepts encodes back to the very bytes, and
// each record it gives makes a descriptor. Read as a stream in pieces of
// any size, the bytes give the same records and the same refusal.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "task_file_encoding.h"
#include "task_file_record.h"
#include "task_file_records.h"

namespace {

const char FUZZER[] = "task file records fuzzer";

}  // namespace

std::string encodedAll(const std::vector<vemo::linuxhost::TaskFileRecord>& records) {
    std::string bytes;
    for (const vemo::linuxhost::TaskFileRecord& r : records)
        bytes += walkbytes::encoded(r);
    return bytes;
}

// The bytes fed to a stream in pieces of piece bytes.
bool streamed(const char* bytes, std::size_t size, std::size_t piece,
              std::vector<vemo::linuxhost::TaskFileRecord>* records, std::string* error) {
    vemo::linuxhost::TaskFileStream stream;
    for (std::size_t at = 0; at < size; at += piece)
        if (!stream.feed(bytes + at, std::min(piece, size - at), records, error))
            return false;
    return stream.end(error);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // The same bytes as a walk of tasks: read within them, whole records
    // or a refusal.
    std::vector<vemo::linuxhost::TaskRecord> tasks;
    std::string taskError;
    if (vemo::linuxhost::decodeTaskRecords(bytes, size, &tasks, &taskError)) {
        fuzzcheck::check(tasks.size() * sizeof(task_record) == size, FUZZER,
                         "tasks decoded from bytes that are not whole records");
        for (const vemo::linuxhost::TaskRecord& t : tasks)
            fuzzcheck::check(t.command.size() <= TASK_COMM_MAX &&
                                 t.command.find('\0') == std::string::npos,
                             FUZZER, "a task's name past its field or its zero");
    } else {
        fuzzcheck::check(!taskError.empty(), FUZZER, "tasks refused without saying why");
    }
    std::vector<vemo::linuxhost::TaskFileRecord> records;
    std::string error;
    const bool decoded = vemo::linuxhost::decodeTaskFileRecords(bytes, size, &records, &error);
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(89), size / 3 + 1}) {
        std::vector<vemo::linuxhost::TaskFileRecord> pieces;
        std::string why;
        const bool whole = streamed(bytes, size, piece, &pieces, &why);
        fuzzcheck::check(whole == decoded && why == error, FUZZER,
                         "a stream decodes otherwise than the whole");
        fuzzcheck::check(!decoded || encodedAll(pieces) == encodedAll(records), FUZZER,
                         "a stream gives other records than the whole");
    }
    if (!decoded) {
        fuzzcheck::check(!error.empty(), FUZZER, "refused without saying why");
        return 0;
    }
    std::string again;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const vemo::linuxhost::TaskFileRecord& r = records[i];
        fuzzcheck::check(r.pathError <= 0, FUZZER, "a path error that is no errno");
        fuzzcheck::check(r.pathError == 0 || r.path.empty(), FUZZER, "a refused path with text");
        again += walkbytes::encoded(r);
        vemo::linuxhost::DescriptorList list;
        const vemo::linuxhost::DescriptorFacts& d = vemo::linuxhost::addDescriptor(r, &list);
        fuzzcheck::check(d.fd == int(r.fd) && d.hasDescription &&
                             d.walk.description == r.description && d.walk.walkOrder == r.time,
                         FUZZER, "a descriptor unlike its record");
        fuzzcheck::check(r.pathError != 0 || list.linkOf(d) == r.path, FUZZER,
                         "a link unlike the path");
    }
    fuzzcheck::check(again == std::string(bytes, size), FUZZER,
                     "the records encode to other bytes");
    return 0;
}
