#include "task_files_loader.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The generated loader's map sizes, mended where its generator wrote a
 * value size and count for what must be a whole number of pages. */
static size_t skel_page_round(size_t value_size, size_t entries) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t bytes = value_size * entries;
    return (bytes + page - 1) / page * page;
}

#include "task_files.lskel.h"

int task_files_load(struct task_files **loaded) {
    struct task_files *skel = task_files__open();
    int err;
    *loaded = NULL;
    if (!skel)
        return -ENOMEM;
    err = task_files__load(skel);
    if (err) {
        task_files__destroy(skel);
        return err < 0 ? err : -EINVAL;
    }
    *loaded = skel;
    return 0;
}

static int start_iterator(int link) {
    union bpf_attr attr;
    int fd;
    memset(&attr, 0, sizeof attr);
    attr.iter_create.link_fd = (unsigned)link;
    fd = skel_sys_bpf(BPF_ITER_CREATE, &attr, sizeof attr);
    return fd < 0 ? -errno : fd;
}

/* Clears the key, so that the walk's first record draws another: each
 * walk of a load names descriptions apart from every other walk's. */
static int clear_key(const struct task_files *loaded) {
    union bpf_attr attr;
    uint32_t zero = 0;
    uint64_t none = 0;
    memset(&attr, 0, sizeof attr);
    attr.map_fd = (unsigned)loaded->maps.identity_key.map_fd;
    attr.key = (uint64_t)(unsigned long)&zero;
    attr.value = (uint64_t)(unsigned long)&none;
    attr.flags = BPF_EXIST;
    return skel_sys_bpf(BPF_MAP_UPDATE_ELEM, &attr, sizeof attr) == 0 ? 0 : -errno;
}

int task_files_configure(struct task_files *loaded, unsigned shards) {
    int err = clear_key(loaded);
    if (err < 0)
        return err;
    loaded->bss->shard_count = shards;
    loaded->bss->keyless = 0;
    /* Attached here, before the readers of its shards start at once. */
    if (loaded->links.list_task_files_fd <= 0) {
        int fd = task_files__list_task_files__attach(loaded);
        if (fd < 0)
            return fd;
    }
    return 0;
}

int task_files_start(struct task_files *loaded, unsigned shard) {
    /* The program tells the readers of one link apart by their thread. */
    if (shard == 1)
        loaded->bss->odd_reader = (uint32_t)syscall(SYS_gettid);
    if (loaded->links.list_task_files_fd <= 0)
        return -EINVAL;
    return start_iterator(loaded->links.list_task_files_fd);
}

int task_files_start_mappings(struct task_files *loaded) {
    if (loaded->links.list_task_vmas_fd <= 0) {
        int link = task_files__list_task_vmas__attach(loaded);
        if (link < 0)
            return link;
    }
    return start_iterator(loaded->links.list_task_vmas_fd);
}

int task_files_start_tasks(struct task_files *loaded) {
    if (loaded->links.list_tasks_fd <= 0) {
        int link = task_files__list_tasks__attach(loaded);
        if (link < 0)
            return link;
    }
    return start_iterator(loaded->links.list_tasks_fd);
}

int task_files_keyless(const struct task_files *loaded) { return loaded->bss->keyless != 0; }

int task_files_key_readable(const struct task_files *loaded) {
    union bpf_attr attr;
    uint32_t zero = 0;
    uint64_t key = 0;
    memset(&attr, 0, sizeof attr);
    attr.map_fd = (unsigned)loaded->maps.identity_key.map_fd;
    attr.key = (uint64_t)(unsigned long)&zero;
    attr.value = (uint64_t)(unsigned long)&key;
    return skel_sys_bpf(BPF_MAP_LOOKUP_ELEM, &attr, sizeof attr) == 0;
}

void task_files_unload(struct task_files *loaded) { task_files__destroy(loaded); }

int task_files_mapped_object(const struct task_files *loaded, uint64_t *device, uint64_t *inode) {
    struct stat object;
    if (fstat(loaded->maps.bss.map_fd, &object) != 0)
        return -errno;
    *device = (uint64_t)object.st_dev;
    *inode = (uint64_t)object.st_ino;
    return 0;
}
