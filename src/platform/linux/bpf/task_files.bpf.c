/* Walks every task's descriptor table once, writing one record per open
 * descriptor with its path. Objects are identified by their address
 * masked with a key drawn here, in the kernel, for each load: the reader
 * never learns it, so it cannot unmask an address. */
#include "kernel_types.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "task_file_record.h"

#define O_CLOEXEC_FLAG 02000000u
#define BITS_PER_WORD (8 * sizeof(unsigned long))

char LICENSE[] SEC("license") = "Dual MIT/GPL";

/* Set by the reader before the walk. */
/* The walk may be shared between two readers at once: the one of this
 * thread id reads the processes of odd id, any other those of even id. */
volatile __u32 shard_count = 0; /* 0 or 1: one walk of all */
volatile __u32 odd_reader = 0;

/* Set where no key could be had, which the reader takes as a failed walk. */
volatile __u32 keyless = 0;

/* BPF_F_WRONLY: user space may write the map but never read it. */
#define MAP_UNREADABLE_FROM_USER (1u << 4)

/* The key masking every identity, drawn by the first record of a load. */
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __uint(map_flags, MAP_UNREADABLE_FROM_USER);
    __type(key, __u32);
    __type(value, __u64);
} identity_key SEC(".maps");

struct path_buffer {
    struct task_file_record record;
    char path[TASK_FILE_PATH_MAX];
};

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct path_buffer);
} scratch SEC(".maps");

/* Fields are read by plain loads, which the kernel checks as it runs
 * them: far cheaper than a helper call per field. */
static bool close_on_exec(struct task_struct *task, __u32 fd) {
    struct fdtable *table = task->files->fdt;
    unsigned long *bits = table->close_on_exec;
    unsigned long word = 0;
    if (!bits || fd >= table->max_fds)
        return false;
    bpf_probe_read_kernel(&word, sizeof word, bits + fd / BITS_PER_WORD);
    return (word >> (fd % BITS_PER_WORD)) & 1;
}

/* The load's key, drawn once; the two shards of a walk may race to draw
 * it, and the first to store it wins. Odd, so never 0. */
static __u64 load_key(void) {
    __u32 zero = 0;
    __u64 *slot = bpf_map_lookup_elem(&identity_key, &zero);
    if (!slot)
        return 0;
    __u64 key = *slot;
    if (key)
        return key;
    __u64 drawn = ((__u64)bpf_get_prandom_u32() << 32 | bpf_get_prandom_u32()) | 1;
    __u64 was = __sync_val_compare_and_swap(slot, 0, drawn);
    return was ? was : drawn;
}

SEC("iter/task_file")
int list_task_files(struct bpf_iter__task_file *ctx) {
    struct seq_file *seq = ctx->meta->seq;
    struct task_struct *task = ctx->task;
    struct file *file = ctx->file;
    __u32 zero = 0;
    __u32 shards = shard_count;
    if (!task || !file)
        return 0;
    if (shards > 1) {
        __u32 shard = (__u32)bpf_get_current_pid_tgid() == odd_reader ? 1 : 0;
        if ((__u32)task->tgid % 2 != shard)
            return 0;
    }
    struct path_buffer *out = bpf_map_lookup_elem(&scratch, &zero);
    if (!out)
        return 0;
    struct task_file_record *r = &out->record;
    __u64 key = load_key();
    if (!key) {
        keyless = 1;
        return 0;
    }
    __u32 fd = ctx->fd;
    struct inode *inode = file->f_inode;

    r->magic = TASK_FILE_RECORD_MAGIC;
    r->tgid = task->tgid;
    r->tid = task->pid;
    r->fd = fd;
    r->flags = file->f_flags;
    /* As the kernel's own fdinfo shows them. */
    if (close_on_exec(task, fd))
        r->flags |= O_CLOEXEC_FLAG;
    r->mode = inode->i_mode;
    r->device = inode->i_sb->s_dev;
    r->fs_magic = inode->i_sb->s_magic;
    r->reserved = 0;
    r->position = file->f_pos;
    r->inode = inode->i_ino;
    r->size = inode->i_size;
    /* Read as numbers, never as pointers, before they are masked. */
    r->description = (__u64)(unsigned long)BPF_CORE_READ(ctx, file) ^ key;
    r->table = (__u64)(unsigned long)BPF_CORE_READ(task, files) ^ key;
    r->time = bpf_ktime_get_ns();

    long length = bpf_d_path(&file->f_path, out->path, sizeof out->path);
    __u32 path_bytes = 0;
    if (length > 0 && length <= TASK_FILE_PATH_MAX) {
        path_bytes = (__u32)(length - 1); /* without its zero */
        r->path_length = (__s32)path_bytes;
    } else {
        r->path_length = length < 0 ? (__s32)length : -22;
    }
    /* Bounded where the verifier can see it. */
    path_bytes &= TASK_FILE_PATH_MAX - 1;
    bpf_seq_write(seq, out, sizeof(*r) + path_bytes);
    return 0;
}

/* Every task's file mappings, without their paths: /proc's maps would
 * format a path for each, which is most of what reading it costs. */
SEC("iter/task_vma")
int list_task_vmas(struct bpf_iter__task_vma *ctx) {
    struct seq_file *seq = ctx->meta->seq;
    struct task_struct *task = ctx->task;
    struct vm_area_struct *vma = ctx->vma;
    if (!task || !vma)
        return 0;
    struct file *file = vma->vm_file;
    if (!file)
        return 0;
    struct inode *inode = file->f_inode;
    struct task_vma_record r;
    r.magic = TASK_VMA_RECORD_MAGIC;
    r.tgid = task->tgid;
    r.tid = task->pid;
    r.flags = (__u32)vma->vm_flags;
    r.device = inode->i_sb->s_dev;
    r.reserved = 0;
    r.inode = inode->i_ino;
    r.start = vma->vm_start;
    r.end = vma->vm_end;
    bpf_seq_write(seq, &r, sizeof r);
    return 0;
}

#define PF_KTHREAD_FLAG 0x00200000u

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct task_record);
} task_scratch SEC(".maps");

/* The object a link of the task's leads to, as stat through it finds it. */
static __always_inline void place_of(struct inode *inode, struct task_place *place) {
    if (!inode) {
        __builtin_memset(place, 0, sizeof *place);
        return;
    }
    place->device = inode->i_sb->s_dev;
    place->fs_magic = (__u32)inode->i_sb->s_magic;
    place->mode = inode->i_mode;
    place->present = 1;
    place->inode = inode->i_ino;
    place->size = inode->i_size;
}

/* Every task but kernel threads: what its stat and status would say, and
 * its places' objects, so that /proc is read for their paths alone. */
SEC("iter/task")
int list_tasks(struct bpf_iter__task *ctx) {
    struct seq_file *seq = ctx->meta->seq;
    struct task_struct *task = ctx->task;
    __u32 zero = 0;
    if (!task || (task->flags & PF_KTHREAD_FLAG))
        return 0;
    struct task_record *r = bpf_map_lookup_elem(&task_scratch, &zero);
    if (!r)
        return 0;
    r->magic = TASK_RECORD_MAGIC;
    r->tgid = task->tgid;
    r->tid = task->pid;
    /* As stat says it: none for a task already unhashed. */
    r->ppid = task->thread_pid ? (__u32)task->real_parent->tgid : 0;
    r->euid = task->real_cred->euid.val;
    r->exit_state = (__u32)task->exit_state;
    r->start_time = task->start_boottime;
    __builtin_memset(r->comm, 0, sizeof r->comm);
    bpf_probe_read_kernel_str(r->comm, sizeof r->comm, task->comm);

    struct fs_struct *fs = task->fs;
    place_of(fs ? fs->pwd.dentry->d_inode : 0, &r->places[TASK_CWD]);
    place_of(fs ? fs->root.dentry->d_inode : 0, &r->places[TASK_ROOT]);
    struct mm_struct *mm = task->mm;
    struct file *exe = mm ? mm->exe_file : 0;
    place_of(exe ? exe->f_inode : 0, &r->places[TASK_EXE]);
    bpf_seq_write(seq, r, sizeof *r);
    return 0;
}
