// Every program refuses to run with rights its user was not given: a copy
// made set-user-ID, set-group-ID or given file capabilities would show any
// user the files of every other.
#ifndef VEMO_PRIVILEGE_GUARD_H
#define VEMO_PRIVILEGE_GUARD_H

namespace vemo {

// Zero when the program runs with its user's own rights (root, or
// capabilities its user holds, ambient ones among them); else writes one
// line to standard error and returns the failure status, 1. Called before
// anything is read.
int refuseGainedPrivileges(const char* program);

}  // namespace vemo

#endif
