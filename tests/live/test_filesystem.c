/* A filesystem of the tests' own, served from this process: "held", a
 * small file, and "dir", a directory. Stopped (SIGSTOP) it stands for a
 * network or FUSE filesystem whose server no longer answers; killed, for
 * one whose server is gone for good. */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>

static const char CONTENT[] = "held on a filesystem of the tests' own\n";

static int fs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0 || strcmp(path, "/dir") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/held") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = sizeof CONTENT - 1;
        return 0;
    }
    return -ENOENT;
}

static int fs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "held", NULL, 0, 0);
    fill(buf, "dir", NULL, 0, 0);
    return 0;
}

static int fs_open(const char *path, struct fuse_file_info *fi) {
    (void)fi;
    return strcmp(path, "/held") == 0 ? 0 : -ENOENT;
}

static int fs_read(const char *path, char *buf, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
    size_t length = sizeof CONTENT - 1;
    (void)path;
    (void)fi;
    if ((size_t)offset >= length)
        return 0;
    if ((size_t)offset + size > length)
        size = length - (size_t)offset;
    memcpy(buf, CONTENT + offset, size);
    return (int)size;
}

static const struct fuse_operations OPERATIONS = {
    .getattr = fs_getattr, .readdir = fs_readdir, .open = fs_open, .read = fs_read};

int main(int argc, char **argv) { return fuse_main(argc, argv, &OPERATIONS, NULL); }
