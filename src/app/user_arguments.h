// USER arguments of -u, read on this machine.
#ifndef VEMO_USER_ARGUMENTS_H
#define VEMO_USER_ARGUMENTS_H

#include <string>

#include "answer.h"

namespace vemo {

// The question for argument: a user id when it is decimal digits (a user id
// of 32 bits, below 4294967295, which names no user); else a user's name,
// with the id of the user of that name here, NONE where there is none.
UserQuestion examineUser(const std::string& argument);

}  // namespace vemo

#endif
