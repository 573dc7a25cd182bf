// FILE operands examined on this machine, for who-holds questions.
#ifndef VEMO_LINUX_ASKED_FILES_H
#define VEMO_LINUX_ASKED_FILES_H

#include <string>

#include "file_question.h"
#include "mount_table.h"

namespace vemo {

// The question for argument: its absolute path here, links resolved where
// it resolves (else only "." and ".." taken out), the same with its links
// kept, and its device and inode where it can be examined (a link
// followed), with whether it is a socket's file and, for /proc/PID/fd/N of
// an object without a path, that descriptor. When it cannot be examined,
// *error says why and the identity stays unknown. Not for a port operand.
// *cause, when given, is the errno of a failed examination, else 0.
FileQuestion examineFile(const std::string& argument, std::string* error, int* cause = nullptr);

// The question of argument by its path alone, as a file that could not be
// examined: its absolute path with only "." and ".." taken out.
FileQuestion questionByPath(const std::string& argument);

// The filesystem that holds the absolute path by its text: the mount
// whose point is the longest that begins it. False without a mount table.
bool mountHolding(const std::string& path, MountedFilesystem* mount);

// Makes an examined question one of its whole filesystem: with mount (-m,
// the filesystem that holds it), or for a mount point or a block device
// with a filesystem mounted here.
void askFilesystem(bool mount, FileQuestion* question);

}  // namespace vemo

#endif
