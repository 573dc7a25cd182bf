/* The few kernel structures the iterator reads, by name and field only:
 * the loader relocates every access to the running kernel's layout, so
 * neither order nor size here needs to match it. */
#ifndef VEMO_BPF_KERNEL_TYPES_H
#define VEMO_BPF_KERNEL_TYPES_H

/* task_file_record.h builds its record types on __u32, __s32 and __u64 when compiled for bpf, so
   there this header has to be included first. */
typedef unsigned char __u8;
typedef unsigned short __u16;
typedef unsigned int __u32;
typedef unsigned long long __u64;
typedef int __s32;
typedef long long __s64;
typedef __u32 dev_t;
typedef __s64 loff_t;
typedef __u16 __be16;
typedef __u32 __be32;
typedef __u32 __wsum;
typedef __u16 umode_t;
typedef _Bool bool;
#define true 1
#define false 0

/* Unlike the structures below, these are plain values that no relocation adjusts: they have to
   equal the kernel's own numbers. */
enum bpf_map_type { BPF_MAP_TYPE_ARRAY = 2, BPF_MAP_TYPE_PERCPU_ARRAY = 6 };

#pragma clang attribute push(__attribute__((preserve_access_index)), apply_to = record)

struct super_block {
    dev_t s_dev;
    unsigned long s_magic;
};

struct inode {
    umode_t i_mode;
    unsigned long i_ino;
    loff_t i_size;
    struct super_block *i_sb;
};

struct inode;

struct dentry {
    struct inode *d_inode;
};
struct vfsmount;

struct path {
    struct vfsmount *mnt;
    struct dentry *dentry;
};

struct file {
    struct path f_path;
    struct inode *f_inode;
    unsigned int f_flags;
    loff_t f_pos;
};

/* close_on_exec is a bitmap with one bit per descriptor, in words of unsigned long; the flag
   belongs to the table's slot, so two descriptors of one open file can differ in it. */
struct fdtable {
    unsigned int max_fds;
    unsigned long *close_on_exec;
};

struct files_struct {
    struct fdtable *fdt;
};

struct fs_struct {
    struct path root;
    struct path pwd;
};

struct mm_struct {
    struct file *exe_file;
};

typedef struct {
    __u32 val;
} kuid_t;

struct cred {
    kuid_t euid;
};

struct pid;

/* In the kernel's terms pid is the thread's id and tgid the process's, which user space calls tid
   and pid. mm is null for a kernel thread. */
struct task_struct {
    int pid;
    int tgid;
    unsigned int flags;
    int exit_state;
    __u64 start_boottime;
    char comm[16];
    struct pid *thread_pid;
    struct task_struct *real_parent;
    const struct cred *real_cred;
    struct fs_struct *fs;
    struct mm_struct *mm;
    struct files_struct *files;
};

struct seq_file;

struct vm_area_struct {
    unsigned long vm_start;
    unsigned long vm_end;
    unsigned long vm_flags;
    struct file *vm_file;
};

struct bpf_iter_meta {
    struct seq_file *seq;
    __u64 session_id;
    __u64 seq_num;
};

/* The kernel calls an iterator's program once more after the last object, with null pointers in
   place of the object, so task and file have to be checked before use. */
struct bpf_iter__task_file {
    struct bpf_iter_meta *meta;
    struct task_struct *task;
    __u32 fd;
    struct file *file;
};

struct bpf_iter__task {
    struct bpf_iter_meta *meta;
    struct task_struct *task;
};

struct bpf_iter__task_vma {
    struct bpf_iter_meta *meta;
    struct task_struct *task;
    struct vm_area_struct *vma;
};

#pragma clang attribute pop

#endif
