// The kernel walk's bytes decoded into records, and a record's descriptor
// as the /proc reader would give it.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <algorithm>

#include <gtest/gtest.h>

#include "task_file_encoding.h"
#include "task_file_record.h"
#include "task_file_records.h"

namespace vemo {
namespace linuxhost {

// For the failures' messages and the comparison of whole records.
void PrintTo(const TaskFileRecord& r, std::ostream* out) {
    *out << "{tgid " << r.tgid << " tid " << r.tid << " fd " << r.fd << " flags " << r.flags
         << " mode " << r.mode << " device " << r.device << " fs " << r.fsMagic << " pathError "
         << r.pathError << " position " << r.position << " inode " << r.inode << " size "
         << r.size << " description " << r.description << " table " << r.table << " path \""
         << r.path << "\"}";
}

// It stands in the record's own namespace because std::vector's comparison finds it there by
// argument-dependent lookup. A field missing from the list below is not compared, so a wrong
// decode of it would pass; time is not in the list.
bool operator==(const TaskFileRecord& a, const TaskFileRecord& b) {
    // std::tie holds references, so no path is copied. They stay valid because the lambda takes
    // its record by reference.
    auto fields = [](const TaskFileRecord& r) {
        return std::tie(r.tgid, r.tid, r.fd, r.flags, r.mode, r.device, r.fsMagic, r.pathError,
                        r.position, r.inode, r.size, r.description, r.table, r.path);
    };
    return fields(a) == fields(b);
}

// A task's record as the walk of tasks writes it.
std::string taskBytes(std::uint32_t tid, const std::string& comm, bool withCwd,
                      std::uint32_t magic = TASK_RECORD_MAGIC) {
    // Zeroing the whole struct first fixes the padding, the places not filled in and the rest of
    // comm.
    task_record r;
    std::memset(&r, 0, sizeof r);
    r.magic = magic;
    r.tgid = 40;
    r.tid = tid;
    r.ppid = 1;
    r.euid = 1000;
    r.exit_state = 32;
    r.start_time = 123456789;
    // A name as long as comm fills it with no zero at the end, while a shorter one is ended by the
    // zeros already there. The decoder must therefore stop at the array's end too.
    std::memcpy(r.comm, comm.data(), std::min(comm.size(), sizeof r.comm));
    if (withCwd) {
        r.places[TASK_CWD].present = 1;
        // The major number sits above the low 20 bits and the minor within them: 8 and 3 make
        // 8388611. This is not makedev's layout, so the test below converts it with deviceOf.
        r.places[TASK_CWD].device = (8u << 20) | 3u;
        r.places[TASK_CWD].fs_magic = 0xEF53;
        r.places[TASK_CWD].mode = S_IFDIR | 0755;
        r.places[TASK_CWD].inode = 99;
        r.places[TASK_CWD].size = 4096;
    }
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Each broken walk starts with a good record, so one bad record is enough for the whole walk to be
// refused.
TEST(TaskRecords, DecodesWholeWalksAndRefusesBrokenOnes) {
    const std::string sleeper = taskBytes(41, "sleep", true);
    const std::string fullName = taskBytes(42, std::string(TASK_COMM_MAX, 'n'), false);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> commands;  // of the records, in order
        std::string error;
    };
    // The cut leaves 10 bytes of the second record, and the wrong magic differs from the right one
    // in a single bit.
    const Case cases[] = {
        {"nothing", "", {}, ""},
        {"two records", sleeper + fullName, {"sleep", std::string(TASK_COMM_MAX, 'n')}, ""},
        {"ends inside a record", sleeper + fullName.substr(0, 10), {},
         "the kernel's walk of tasks ends inside a record"},
        {"a wrong magic", sleeper + taskBytes(43, "x", false, TASK_RECORD_MAGIC ^ 1), {},
         "the kernel's walk of tasks gives a record of another layout"},
    };
    for (const Case& c : cases) {
        std::vector<TaskRecord> records;
        std::string error;
        bool decoded = decodeTaskRecords(c.bytes.data(), c.bytes.size(), &records, &error);
        // An empty error in the case means that decoding should succeed, and the error string must
        // then stay empty.
        EXPECT_EQ(decoded, c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        std::vector<std::string> commands;
        for (const TaskRecord& r : records)
            commands.push_back(r.command);
        // After a refusal, what the records hold is not checked.
        if (decoded) {
            EXPECT_EQ(commands, c.commands) << c.name;
        }
    }
    // Every field where the layout puts it; a place the task lacks is
    // absent whatever its other fields hold.
    std::vector<TaskRecord> records;
    std::string error;
    // ASSERT, because records[0] is read next.
    ASSERT_TRUE(decodeTaskRecords(sleeper.data(), sleeper.size(), &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    const TaskRecord& r = records[0];
    EXPECT_EQ(std::make_tuple(r.tgid, r.tid, r.ppid, r.euid, r.exitState, r.startTime),
              std::make_tuple(40u, 41u, 1u, 1000u, 32u, std::uint64_t(123456789)));
    EXPECT_TRUE(r.cwd.present);
    EXPECT_EQ(deviceOf(r.cwd.device), std::uint64_t(makedev(8, 3)));
    EXPECT_EQ(std::make_tuple(r.cwd.fsMagic, r.cwd.mode, r.cwd.inode, r.cwd.size),
              std::make_tuple(0xEF53u, std::uint32_t(S_IFDIR | 0755), std::uint64_t(99),
                              std::uint64_t(4096)));
    // Only the working directory was filled in, so the other places must come out absent.
    EXPECT_FALSE(r.root.present);
    EXPECT_FALSE(r.exe.present);
}

}  // namespace linuxhost
}  // namespace vemo

namespace {

using vemo::linuxhost::TaskFileRecord;

// The values are chosen to show mistakes. The 64-bit ones have different upper and lower halves,
// so a cut or swapped value can't pass, and tgid and tid differ so that one can't stand in for the
// other.
TaskFileRecord withPath(std::uint32_t fd, const std::string& path) {
    TaskFileRecord r;
    r.tgid = 410;
    r.tid = 412;
    r.fd = fd;
    r.flags = 02 | 02000000;
    r.mode = S_IFREG | 0640;
    r.device = 8u << 20 | 3;
    r.fsMagic = 0xEF53;
    r.position = 0x1122334455667788u;
    r.inode = 0x8877665544332211u;
    r.size = 4097;
    r.description = 0xDEADBEEFCAFEF00Du;
    r.table = 0x0123456789ABCDEFu;
    r.path = path;
    return r;
}

// A refused path is an empty one with a negative errno in pathError. That field is what tells it
// from a path that is merely empty, which has a case of its own below.
TaskFileRecord refused(std::uint32_t fd, std::int32_t error) {
    TaskFileRecord r = withPath(fd, "");
    r.pathError = error;
    return r;
}

using walkbytes::encoded;

// An empty error marks a case that decodes, and only then are its records compared.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<TaskFileRecord> records;  // when decoded
    std::string error;                    // else
};

TEST(TaskFileRecords, DecodesWholeWalksAndRefusesBrokenOnes) {
    const TaskFileRecord file = withPath(3, "/var/log/syslog");
    const TaskFileRecord pipe = withPath(4, "pipe:[77]");
    const TaskFileRecord tooLong = refused(5, -ENAMETOOLONG);
    const std::string fileBytes = encoded(file);
    const std::string insideRecord = "the kernel's walk ends inside a record";
    const std::string insidePath = "the kernel's walk ends inside a path";
    const std::string otherLayout = "the kernel's walk gives a record of another layout";
    // The length limit is tested from both sides: a path of TASK_FILE_PATH_MAX - 1 characters
    // decodes, and one more is refused as ending inside a path. The claimed length 0x7FFFFFFF goes
    // far past the bytes given and must be refused, not read.
    const DecodeCase cases[] = {
        {"nothing", "", {}, ""},
        {"a path", fileBytes, {file}, ""},
        {"a refused path", encoded(tooLong), {tooLong}, ""},
        {"records back to back", fileBytes + encoded(tooLong) + encoded(pipe),
         {file, tooLong, pipe}, ""},
        {"an empty path", encoded(withPath(6, "")), {withPath(6, "")}, ""},
        {"the longest path", encoded(withPath(7, std::string(TASK_FILE_PATH_MAX - 1, 'p'))),
         {withPath(7, std::string(TASK_FILE_PATH_MAX - 1, 'p'))}, ""},
        {"ends inside a header", fileBytes.substr(0, sizeof(task_file_record) - 1), {},
         insideRecord},
        {"ends inside the second header", fileBytes + fileBytes.substr(0, 4), {}, insideRecord},
        {"ends inside a path", fileBytes.substr(0, fileBytes.size() - 1), {}, insidePath},
        {"a path longer than the kernel gives",
         encoded(withPath(8, std::string(TASK_FILE_PATH_MAX, 'p'))), {}, insidePath},
        {"a path length past the end", encoded(file, 0x7FFFFFFF), {}, insidePath},
        {"a wrong magic", encoded(file, -1, TASK_FILE_RECORD_MAGIC ^ 1), {}, otherLayout},
        {"a wrong magic after a good record", fileBytes + encoded(pipe, -1, 0), {}, otherLayout},
        {"a reserved field set", encoded(file, -1, TASK_FILE_RECORD_MAGIC, 1), {}, otherLayout},
    };
    for (const DecodeCase& c : cases) {
        std::vector<TaskFileRecord> records;
        std::string error;
        bool decoded = vemo::linuxhost::decodeTaskFileRecords(c.bytes.data(), c.bytes.size(),
                                                              &records, &error);
        EXPECT_EQ(decoded, c.error.empty()) << c.name;
        if (decoded)
            EXPECT_EQ(records, c.records) << c.name;
        else
            EXPECT_EQ(error, c.error) << c.name;
        // Read as the walk is read, in pieces: the same records and refusal.
        for (std::size_t piece : {std::size_t(1), std::size_t(5), sizeof(task_file_record) + 3}) {
            // The stream has to keep an unfinished record from one feed to the next. Pieces of 1
            // and 5 bytes split headers and paths at many places, and a piece three bytes longer
            // than a header ends its first feed just inside the path.
            vemo::linuxhost::TaskFileStream stream;
            std::vector<TaskFileRecord> streamed;
            std::string why;
            bool whole = true;
            // Feeding stops at the first refusal, so why keeps that reason. The last piece may be
            // shorter than the others, hence the min.
            for (std::size_t at = 0; whole && at < c.bytes.size(); at += piece)
                whole = stream.feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at),
                                    &streamed, &why);
            // A feed can't know that no more bytes will come, so a walk cut short is found only by
            // end. It is asked only when no feed refused. With no bytes at all, end alone decides
            // and must accept.
            whole = whole && stream.end(&why);
            EXPECT_EQ(whole, c.error.empty()) << c.name << ", in pieces of " << piece;
            if (whole)
                EXPECT_EQ(streamed, c.records) << c.name << ", in pieces of " << piece;
            else
                EXPECT_EQ(why, c.error) << c.name << ", in pieces of " << piece;

            // Each piece's records written over the last piece's: nothing of
            // a record written over shows through.
            vemo::linuxhost::TaskFileStream reusing;
            // Fields that a careless reuse would leave are set here: a good record has to clear
            // pathError, and a refused one has to empty the path.
            TaskFileRecord stale;
            stale.path = "/stale/path/longer/than/any/case";
            stale.pathError = -ENOENT;
            stale.tgid = stale.fd = stale.inode = 99;
            // The batch starts with three stale records, although a piece may complete fewer or
            // none.
            std::vector<TaskFileRecord> batch(3, stale), replaced;
            std::string reason;
            bool complete = true;
            for (std::size_t at = 0; complete && at < c.bytes.size(); at += piece) {
                // After each call the batch must hold this piece's records and no others. With
                // pieces of one byte the first call completes no record, so a batch not emptied
                // would add the three stale records to replaced.
                complete = reusing.replace(c.bytes.data() + at,
                                           std::min(piece, c.bytes.size() - at), &batch, &reason);
                if (complete)
                    replaced.insert(replaced.end(), batch.begin(), batch.end());
            }
            complete = complete && reusing.end(&reason);
            EXPECT_EQ(complete, c.error.empty()) << c.name << ", replaced in pieces of " << piece;
            if (complete)
                EXPECT_EQ(replaced, c.records) << c.name << ", replaced in pieces of " << piece;
            else
                EXPECT_EQ(reason, c.error) << c.name << ", replaced in pieces of " << piece;
        }
    }
}

// Every record carries the same inode, size and mode, so an object that comes out blank was held
// back because of its path, not for want of values.
TEST(TaskFileRecords, OnlyObjectsWithAPathAreExamined) {
    struct Case {
        std::string path;
        bool examined;
    };
    // Having a slash is not the test: net:[4026531840] has none and is still examined, unlike the
    // pipe, socket and anon_inode links.
    const Case cases[] = {
        {"pipe:[77]", false},
        {"socket:[9001]", false},
        {"anon_inode:[eventfd]", false},
        {"/home/u/notes.txt", true},
        {"net:[4026531840]", true},
    };
    for (const Case& c : cases) {
        TaskFileRecord r = withPath(9, c.path);
        // A major and a minor past the 8 bits the old encoding had.
        r.device = 259u << 20 | 0x12345;
        // withPath does not set the time, so it is set here to show that it arrives as walkOrder.
        r.time = 42;
        vemo::linuxhost::DescriptorList list;
        // The descriptor comes back as a reference and its link text is asked of the list, so the
        // list stays alive and gets no further descriptor while d is used.
        const vemo::linuxhost::DescriptorFacts& d = vemo::linuxhost::addDescriptor(r, &list);
        EXPECT_EQ(d.fd, 9) << c.path;
        EXPECT_EQ(list.linkOf(d), c.path);
        EXPECT_EQ(d.flags, r.flags) << c.path;
        EXPECT_EQ(d.position, r.position) << c.path;
        EXPECT_TRUE(d.hasDescription) << c.path;
        EXPECT_EQ(d.walk.description, r.description) << c.path;
        EXPECT_EQ(d.walk.walkOrder, 42u) << c.path;
        EXPECT_EQ(d.object.known, c.examined) << c.path;
        if (c.examined) {
            // The record has the minor in its low 20 bits, where 0x12345 fits, and makedev
            // arranges the bits differently. Copying the number unchanged would fail here.
            EXPECT_EQ(d.object.device, makedev(259, 0x12345)) << c.path;
            EXPECT_EQ(major(d.object.device), 259u) << c.path;
            EXPECT_EQ(minor(d.object.device), 0x12345u) << c.path;
            EXPECT_EQ(d.object.inode, r.inode) << c.path;
            EXPECT_EQ(d.object.size, r.size) << c.path;
            EXPECT_EQ(d.object.mode, r.mode) << c.path;
        } else {
            EXPECT_EQ(d.object.device, 0u) << c.path;
            EXPECT_EQ(d.object.inode, 0u) << c.path;
        }
    }
}

TEST(TaskFileRecords, ARefusedPathSaysWhy) {
    // The link is copied into a string because the list that holds it ends with the lambda.
    auto linkOf = [](const TaskFileRecord& r) {
        vemo::linuxhost::DescriptorList list;
        return std::string(list.linkOf(vemo::linuxhost::addDescriptor(r, &list)));
    };
    // Only a path that is too long has words of its own; the other errors tried share one text.
    // The record's path is empty, so the words come from pathError.
    EXPECT_EQ(linkOf(refused(3, -ENAMETOOLONG)), "(path too long)");
    for (std::int32_t error : {-EACCES, -ENOENT, -EINVAL})
        EXPECT_EQ(linkOf(refused(3, error)), "(path unreadable)") << error;
}

}  // namespace
