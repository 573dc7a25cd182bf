// FILE arguments examined on this machine, for who-holds questions.
#ifndef VEMO_FILE_ARGUMENTS_H
#define VEMO_FILE_ARGUMENTS_H

#include <string>

#include "file_question.h"

namespace vemo {

// The question for argument: its absolute path here, links resolved where
// it resolves (else only "." and ".." taken out), and its device and inode
// where it can be examined (a link followed). When it cannot be, *error
// says why and the identity stays unknown.
FileQuestion examineFile(const std::string& argument, std::string* error);

// Makes an examined question one of its whole filesystem: with mount (-m,
// the filesystem that holds it), or for a mount point or a block device
// with a filesystem mounted here.
void askFilesystem(bool mount, FileQuestion* question);

}  // namespace vemo

#endif
