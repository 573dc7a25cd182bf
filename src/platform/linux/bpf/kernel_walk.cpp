#include "kernel_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <thread>

#include "proc_files.h"
#include "task_file_record.h"
#include "task_files_loader.h"
#include "worker_threads.h"

namespace vemo {
namespace linuxhost {

namespace {

// The inode of the first pid namespace, which the kernel numbers alike on
// every boot: the walk gives that namespace's ids.
const ino_t INITIAL_PID_NAMESPACE = 0xEFFFFFFC;

const std::size_t READ_SIZE = 1 << 18;

// The bytes of one walk. Grown by realloc, which moves large blocks by
// remapping their pages: the walk is neither cleared first nor copied as it
// grows, which costs more than the walk itself where touching fresh memory
// is dear (a virtual machine).
class WalkBytes {
public:
    WalkBytes() = default;
    ~WalkBytes() { std::free(data_); }
    WalkBytes(const WalkBytes&) = delete;
    WalkBytes& operator=(const WalkBytes&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Room for count more bytes at end(); false when there is no memory.
    bool makeRoom(std::size_t count) {
        if (capacity_ - size_ >= count)
            return true;
        std::size_t capacity = std::max(capacity_ * 2, size_ + count);
        char* grown = static_cast<char*>(std::realloc(data_, capacity));
        if (!grown)
            return false;
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    char* end() { return data_ + size_; }
    void grow(std::size_t count) { size_ += count; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a walk from fd (or a negative errno) a piece at a time, into room()
// (READ_SIZE bytes, or null where there is no memory), each piece then
// handed to took(bytes), false when it refuses them; closes fd.
template <typename Room, typename Took>
bool readPieces(int fd, Room room, Took took, std::string* error) {
    if (fd < 0) {
        *error = std::string("the kernel's walk would not start: ") + std::strerror(-fd);
        return false;
    }
    for (;;) {
        char* into = room();
        if (!into) {
            *error = "no memory for the kernel's walk";
            close(fd);
            return false;
        }
        ssize_t got = read(fd, into, READ_SIZE);
        // The kernel gives up a read that passed a million objects without
        // writing one (a shard skips the other's tasks): it goes on from
        // there when asked again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            *error = std::string("the kernel's walk failed: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        if (!took(std::size_t(got))) {
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

// Reads a walk of descriptors, handing its records to take as they are
// read: it is never held whole.
bool streamWalk(int fd, unsigned shard, const KernelWalk::RecordSink& take, std::string* error) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[READ_SIZE]);
    TaskFileStream stream;
    std::vector<TaskFileRecord> batch;
    return readPieces(
               fd, [&] { return buffer.get(); },
               [&](std::size_t got) {
                   if (!stream.replace(buffer.get(), got, &batch, error))
                       return false;
                   take(shard, &batch);
                   return true;
               },
               error) &&
           stream.end(error);
}

// Reads a walk whole.
bool readWalk(int fd, WalkBytes* bytes, std::string* error) {
    return readPieces(
        fd, [&] { return bytes->makeRoom(READ_SIZE) ? bytes->end() : nullptr; },
        [&](std::size_t got) {
            bytes->grow(got);
            return true;
        },
        error);
}

}  // namespace

KernelWalk::KernelWalk() : loaded_(nullptr) {}

KernelWalk::~KernelWalk() { unload(); }

void KernelWalk::unload() {
    if (loaded_)
        task_files_unload(loaded_);
    loaded_ = nullptr;
}

bool KernelWalk::usable(std::string* why) {
    // The walk shows every user's files with no check of who asks: a
    // program run with more rights than its user's never offers it.
    if (getuid() != geteuid()) {
        *why = "the real and effective user ids differ";
        return false;
    }
    struct stat namespaceOf;
    if (stat("/proc/self/ns/pid", &namespaceOf) != 0 || namespaceOf.st_ino != INITIAL_PID_NAMESPACE) {
        *why = "this process is not in the first pid namespace";
        return false;
    }
    return true;
}

bool KernelWalk::load(std::string* why) {
    if (loaded_)
        return true;
    int err = task_files_load(&loaded_);
    if (err < 0) {
        // This process's own shortage is no refusal of the kernel's.
        noteIfShortage(-err);
        *why = ownShortage() ? shortageMessage(-err)
                             : std::string("the kernel would not load it: ") + std::strerror(-err);
        return false;
    }
    if (task_files_mapped_object(loaded_, &mappedDevice_, &mappedInode_) < 0)
        mappedDevice_ = mappedInode_ = 0;
    return true;
}

bool KernelWalk::mapsForItself(std::uint64_t device, std::uint64_t inode) const {
    return loaded_ && mappedInode_ != 0 && device == mappedDevice_ && inode == mappedInode_;
}

bool KernelWalk::walk(const RecordSink& take, std::string* error) {
    if (!loaded_) {
        *error = "the kernel's walk is not loaded";
        return false;
    }
    // The processes of even and of odd id on two processors at once, where
    // there are two: the records' times put them in one order.
    unsigned shards = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    int configured = task_files_configure(loaded_, shards);
    if (configured < 0) {
        *error = std::string("the kernel's walk would not start: ") + std::strerror(-configured);
        return false;
    }
    std::string oddError;
    bool oddWalked = true;
    auto walkOdd = [&] {
        oddWalked = streamWalk(task_files_start(loaded_, 1), 1, take, &oddError);
    };
    // Where no second thread starts, the odd half is read after the even,
    // on this thread: it says which thread reads it when it starts.
    bool walked = false;
    auto walkEven = [&] { walked = streamWalk(task_files_start(loaded_, 0), 0, take, error); };
    if (shards == 2)
        runBeside(walkOdd, walkEven);
    else
        walkEven();
    if (walked && !oddWalked)
        *error = oddError;
    if (!walked || !oddWalked)
        return false;
    if (task_files_keyless(loaded_)) {
        *error = "the kernel's walk had no key to mask its identities with";
        return false;
    }
    return true;
}

bool KernelWalk::keyReadable() const { return loaded_ && task_files_key_readable(loaded_); }

bool KernelWalk::walkMappings(std::vector<TaskVmaRecord>* records, std::string* error) {
    if (!loaded_) {
        *error = "the kernel's walk is not loaded";
        return false;
    }
    WalkBytes bytes;
    return readWalk(task_files_start_mappings(loaded_), &bytes, error) &&
           decodeTaskVmaRecords(bytes.data(), bytes.size(), records, error);
}

}  // namespace linuxhost
}  // namespace vemo

namespace vemo {
namespace linuxhost {

bool KernelWalk::walkTasks(std::vector<TaskRecord>* records, std::string* error) {
    if (!loaded_) {
        *error = "the kernel's walk is not loaded";
        return false;
    }
    WalkBytes bytes;
    return readWalk(task_files_start_tasks(loaded_), &bytes, error) &&
           decodeTaskRecords(bytes.data(), bytes.size(), records, error);
}

}  // namespace linuxhost
}  // namespace vemo
