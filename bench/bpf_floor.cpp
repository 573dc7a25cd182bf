// bpf_floor: the least the kernel reader must do: load the walk of every
// task's descriptors, run it once and read its records whole, and nothing
// else; it prints the number of bytes read.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "task_files_loader.h"

int main() {
    task_files* loaded = nullptr;
    int err = task_files_load(&loaded);
    if (err < 0) {
        std::fprintf(stderr, "bpf_floor: cannot load the walk: %s\n", std::strerror(-err));
        return 1;
    }
    int fd = task_files_start(loaded, 0x5eed5eed5eed5eedull);
    if (fd < 0) {
        std::fprintf(stderr, "bpf_floor: cannot start the walk: %s\n", std::strerror(-fd));
        return 1;
    }
    std::vector<char> buffer(1 << 18);
    long total = 0;
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) != 0; total += got) {
        if (got < 0) {
            std::perror("bpf_floor: read");
            return 1;
        }
    }
    close(fd);
    task_files_unload(loaded);
    std::printf("%ld\n", total);
    return 0;
}
