// Signals by name and number, as --signal takes them.
#ifndef VEMO_SIGNAL_NAMES_H
#define VEMO_SIGNAL_NAMES_H

#include <string>

namespace vemo {

// The number of a signal given as a name (KILL, SIGKILL, kill) or a number
// (9); 0 where it names none.
int signalNumber(const std::string& text);

// The signal's name without SIG ("KILL"), or its number in decimal.
std::string signalName(int number);

}  // namespace vemo

#endif
