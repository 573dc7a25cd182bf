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

}  // namespace vemo

#endif
