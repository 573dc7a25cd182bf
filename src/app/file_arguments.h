// FILE arguments of the port form, for who-holds questions.
#ifndef VEMO_FILE_ARGUMENTS_H
#define VEMO_FILE_ARGUMENTS_H

#include <string>

#include "file_question.h"

namespace vemo {

// For a FILE operand of the port form (PORT/tcp, PORT/udp): fills
// *question with the port asked, and returns false where PORT is not one
// (a usage error). Any other operand leaves *question as it is.
bool readPortQuestion(const std::string& argument, FileQuestion* question);

}  // namespace vemo

#endif
