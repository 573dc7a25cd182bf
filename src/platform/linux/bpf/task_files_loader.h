/* Loads the walk of every task's descriptors into the kernel and starts
 * it: plain C, since the embedded loader is C. */
#ifndef VEMO_TASK_FILES_LOADER_H
#define VEMO_TASK_FILES_LOADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct task_files;

/* Loads the program; 0, or a negative errno. */
int task_files_load(struct task_files **loaded);

/* Sets how many shards (1 or 2) the walk of descriptors is shared among:
 * 0, or a negative errno. The key masking every identity is the kernel's
 * own, drawn afresh by each walk. */
int task_files_configure(struct task_files *loaded, unsigned shards);

/* Starts the walk of descriptors of one shard (0 or 1), once configured:
 * a descriptor whose reads give the walk's records, or a negative errno.
 * Shard 1 is started and read by one thread, which reads no other. */
int task_files_start(struct task_files *loaded, unsigned shard);

/* Starts one walk of every task's file mappings: a descriptor whose reads
 * give its records, or a negative errno. */
int task_files_start_mappings(struct task_files *loaded);

/* Starts one walk of every task but kernel threads: a descriptor whose
 * reads give its records, or a negative errno. */
int task_files_start_tasks(struct task_files *loaded);

/* Whether a walk found no key to mask identities with, so that its records
 * are missing. */
int task_files_keyless(const struct task_files *loaded);

/* Whether user space can read the key back (it never should). */
int task_files_key_readable(const struct task_files *loaded);

/* The object this process maps to set the program's variables (the inode
 * every anonymous file shares): 0, or a negative errno. */
int task_files_mapped_object(const struct task_files *loaded, uint64_t *device, uint64_t *inode);

void task_files_unload(struct task_files *loaded);

#ifdef __cplusplus
}
#endif

#endif
