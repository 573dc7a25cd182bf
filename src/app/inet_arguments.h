// The -i operand of vemo and vemo-replay as a question.
#ifndef VEMO_INET_ARGUMENTS_H
#define VEMO_INET_ARGUMENTS_H

#include <string>
#include <vector>

#include "command_line.h"
#include "file_question.h"

namespace vemo {

// The question of -i ADDR (address "" for -i alone) with the -s filters
// given, its host's addresses looked up on this machine. False, with a line
// on stderr that begins with program, where the host has no address: such
// an -i asks nothing.
bool inetQuestion(const std::string& address, const std::vector<StateFilter>& states,
                  const char* program, FileQuestion* question);

// Whether the command line asks about sockets that -s can keep: an -i, or
// a port among its operands (ports: each operand's, read as a port).
bool asksSockets(const CommandLine& line, const std::vector<FileQuestion>& ports);

}  // namespace vemo

#endif
