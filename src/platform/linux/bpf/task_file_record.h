/* The records of the kernel's walks of every task's descriptors and
 * mappings, as the iterators write them and the reader decodes them.
 * Shared by the program and its reader, so that both agree on every
 * offset. A descriptor's record is this header, then path_length bytes of
 * path. */
#ifndef VEMO_TASK_FILE_RECORD_H
#define VEMO_TASK_FILE_RECORD_H

#ifdef __bpf__
typedef __u32 record_u32;
typedef __s32 record_s32;
typedef __u64 record_u64;
#else
#include <stdint.h>
typedef uint32_t record_u32;
typedef int32_t record_s32;
typedef uint64_t record_u64;
#endif

/* The walk's first record says which layout follows. */
#define TASK_FILE_RECORD_MAGIC 0x76666431u /* "vfd1" */

/* Longest path the kernel gives a descriptor, its terminating zero
 * included; past it the path is refused as too long. */
#define TASK_FILE_PATH_MAX 4096

struct task_file_record {
    record_u32 magic;
    record_u32 tgid;
    record_u32 tid;
    record_u32 fd;
    record_u32 flags;       /* open flags, O_CLOEXEC from the table */
    record_u32 mode;        /* the inode's */
    record_u32 device;      /* the kernel's encoding: major << 20 | minor */
    record_u32 fs_magic;    /* the file system's */
    record_s32 path_length; /* bytes that follow; < 0: the path's -errno */
    record_u32 reserved;
    record_u64 position;
    record_u64 inode;
    record_u64 size;
    /* The open file description and the descriptor table, each masked
     * with the run's key: equal for one object within a run, never an
     * address. */
    record_u64 description;
    record_u64 table;
    /* When the walk read it (CLOCK_MONOTONIC, ns): the walk's order, also
     * across walks of several shards at once. */
    record_u64 time;
};

/* One file mapping of a task, as the walk of every task's mappings
 * writes it: the device, inode and flags maps shows, without the path. */
#define TASK_VMA_RECORD_MAGIC 0x76766d31u /* "vvm1" */

struct task_vma_record {
    record_u32 magic;
    record_u32 tgid;
    record_u32 tid;
    record_u32 flags;  /* the mapping's, low 32 bits */
    record_u32 device; /* the kernel's encoding: major << 20 | minor */
    record_u32 reserved;
    record_u64 inode;
    record_u64 start;
    record_u64 end;
};

/* One task, as the walk of every task writes it: what its process's stat
 * and status give, and the objects its cwd, root and exe links lead to,
 * without their paths. Kernel threads are left out. */
#define TASK_RECORD_MAGIC 0x76746b31u /* "vtk1" */

/* Bytes kept of a task's name, its terminating zero included. */
#define TASK_COMM_MAX 64

struct task_place {
    record_u32 device;  /* the kernel's encoding */
    record_u32 fs_magic;
    record_u32 mode;
    record_u32 present; /* 0: the task has none (its link fails) */
    record_u64 inode;
    record_u64 size;
};

#define TASK_CWD 0
#define TASK_ROOT 1
#define TASK_EXE 2
#define TASK_PLACES 3

struct task_record {
    record_u32 magic;
    record_u32 tgid;
    record_u32 tid;
    record_u32 ppid;       /* the real parent's process; 0 for none */
    record_u32 euid;       /* as the first user namespace has it */
    record_u32 exit_state; /* the kernel's: 16 dead, 32 zombie */
    record_u64 start_time; /* ns after boot */
    char comm[TASK_COMM_MAX];
    struct task_place places[TASK_PLACES];
};

#endif
