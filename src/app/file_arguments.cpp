/*
 * Sorts the three outcomes of readPortOperand: a bad port fails, a port replaces the whole
 * question, and another operand passes through.
 */
#include "file_arguments.h"

#include <cstdint>

namespace vemo {

bool readPortQuestion(const std::string& argument, FileQuestion* question) {
    PortProtocol protocol = PortProtocol::None;
    std::uint16_t port = 0;
    switch (readPortOperand(argument, &protocol, &port)) {
    case PortOperand::BadPort:
        return false;
    case PortOperand::Port:
        *question = FileQuestion();
        question->argument = argument;
        question->protocol = protocol;
        question->port = port;
        return true;
    // True here means no usage error, not that a port was found.
    case PortOperand::NotAPort:
        break;
    }
    return true;
}

}  // namespace vemo
