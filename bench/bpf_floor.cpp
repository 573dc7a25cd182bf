// bpf_floor: the least the kernel reader must do: load the walk of every
// task's descriptors, run it once (the processes of even and of odd id on
// two threads at once, as vemo does where there are two processors) and
// read its records whole, and nothing else; it prints the number of bytes
// read.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "task_files_loader.h"

namespace {

std::atomic<long> total(0);
std::atomic<bool> failed(false);

void readShard(task_files* loaded, unsigned shard) {
    int fd = task_files_start(loaded, shard);
    if (fd < 0) {
        std::fprintf(stderr, "bpf_floor: cannot start the walk: %s\n", std::strerror(-fd));
        failed = true;
        return;
    }
    std::vector<char> buffer(1 << 18);
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) != 0; total += got) {
        if (got < 0) {
            std::perror("bpf_floor: read");
            failed = true;
            break;
        }
    }
    close(fd);
}

}  // namespace

int main() {
    task_files* loaded = nullptr;
    int err = task_files_load(&loaded);
    if (err < 0) {
        std::fprintf(stderr, "bpf_floor: cannot load the walk: %s\n", std::strerror(-err));
        return 1;
    }
    unsigned shards = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    err = task_files_configure(loaded, shards);
    if (err < 0) {
        std::fprintf(stderr, "bpf_floor: cannot start the walk: %s\n", std::strerror(-err));
        return 1;
    }
    std::thread odd;
    if (shards == 2)
        odd = std::thread(readShard, loaded, 1u);
    readShard(loaded, 0);
    if (odd.joinable())
        odd.join();
    task_files_unload(loaded);
    if (failed)
        return 1;
    std::printf("%ld\n", total.load());
    return 0;
}
