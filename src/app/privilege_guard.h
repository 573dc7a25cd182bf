// Every program refuses to run with rights its user was not given: a copy
// made set-user-ID, set-group-ID or given file capabilities would show any
// user the files of every other.
#ifndef VEMO_PRIVILEGE_GUARD_H
#define VEMO_PRIVILEGE_GUARD_H

namespace vemo {

// Returns when the program runs with its user's own rights (root, or
// capabilities its user holds, ambient ones among them); else writes one
// line to standard error and ends the program at once with status 1,
// running nothing of its own on the way out. Called before anything is
// read.
void refuseGainedPrivileges(const char* program);

}  // namespace vemo

#endif
