// The -i operand of vemo and vemo-replay as a question.
#ifndef VEMO_INET_ARGUMENTS_H
#define VEMO_INET_ARGUMENTS_H

#include <string>
#include <vector>

#include "file_question.h"

namespace vemo {

// The question of -i ADDR (spec "" for -i alone) with the -s filters given,
// its host's addresses looked up on this machine. False, with a line on
// stderr that begins with program, where the host has no address: such an
// -i asks nothing.
bool inetQuestion(const std::string& spec, const std::vector<StateFilter>& states,
                  const char* program, FileQuestion* question);

}  // namespace vemo

#endif
