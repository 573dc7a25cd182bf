// The bytes the kernel's walk writes for a decoded record, for the tests
// and the fuzzer of the decoder.
#ifndef VEMO_TEST_TASK_FILE_ENCODING_H
#define VEMO_TEST_TASK_FILE_ENCODING_H

#include <cstdint>
#include <cstring>
#include <string>

#include "task_file_record.h"
#include "task_file_records.h"

namespace walkbytes {

// r as the walk writes it; pathLength in place of the path's own where
// given, and another magic or reserved word where given.
inline std::string encoded(const vemo::linuxhost::TaskFileRecord& r, long pathLength = -1,
                           std::uint32_t magic = TASK_FILE_RECORD_MAGIC,
                           std::uint32_t reserved = 0) {
    task_file_record k;
    std::memset(&k, 0, sizeof k);
    k.magic = magic;
    k.tgid = r.tgid;
    k.tid = r.tid;
    k.fd = r.fd;
    k.flags = r.flags;
    k.mode = r.mode;
    k.device = r.device;
    k.fs_magic = r.fsMagic;
    k.path_length = pathLength >= 0    ? record_s32(pathLength)
                    : r.pathError != 0 ? r.pathError
                                       : record_s32(r.path.size());
    k.reserved = reserved;
    k.position = r.position;
    k.inode = r.inode;
    k.size = r.size;
    k.description = r.description;
    k.table = r.table;
    k.time = r.time;
    return std::string(reinterpret_cast<const char*>(&k), sizeof k) + r.path;
}

}  // namespace walkbytes

#endif
