// proc_floor: the least a report of this machine's descriptors must do.
// For every descriptor of every process it reads the link, examines the
// object and reads the fdinfo once, and each process's maps once, and
// nothing else; it prints the number of descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
    DIR* proc = opendir("/proc");
    if (!proc) {
        std::perror("proc_floor: /proc");
        return 1;
    }
    long descriptors = 0;
    char link[4096];
    char info[4096];
    struct stat st;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        int pidDir = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidDir < 0)
            continue;
        int fdDirFd = openat(pidDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int infoDir = openat(pidDir, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* fdDir = fdDirFd >= 0 ? fdopendir(fdDirFd) : nullptr;
        if (fdDir && infoDir >= 0) {
            while (dirent* fd = readdir(fdDir)) {
                if (fd->d_name[0] < '0' || fd->d_name[0] > '9')
                    continue;
                if (readlinkat(fdDirFd, fd->d_name, link, sizeof link) < 0)
                    continue;
                fstatat(fdDirFd, fd->d_name, &st, 0);
                int f = openat(infoDir, fd->d_name, O_RDONLY | O_CLOEXEC);
                if (f >= 0) {
                    if (read(f, info, sizeof info) > 0)
                        ++descriptors;
                    close(f);
                }
            }
        }
        int maps = openat(pidDir, "maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            while (read(maps, info, sizeof info) > 0) {
            }
            close(maps);
        }
        if (fdDir)
            closedir(fdDir);
        else if (fdDirFd >= 0)
            close(fdDirFd);
        if (infoDir >= 0)
            close(infoDir);
        close(pidDir);
    }
    closedir(proc);
    std::printf("%ld\n", descriptors);
    return 0;
}
