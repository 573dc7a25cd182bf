/*
 * Turns the text of the search prompt into a FileQuestion, trying -m first, then a port, then a
 * file. A port is answered at once, while paths go through OperandExaminations; each failure
 * returns false with a line for the screen in *error.
 */
#include "top_search.h"

#include "command_line.h"
#include "file_arguments.h"
#include "operand_examination.h"

namespace vemo {

bool readTopSearch(const std::string& text, FileQuestion* question, std::string* error) {
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        *error = "nothing to search for: a file, -m PATH or a port";
        return false;
    }
    // Only the spaces at both ends go; those within a path stay.
    std::string operand = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    bool mount = false;
    // The space is optional: -m/home and -m /home both give /home.
    if (operand.compare(0, 2, "-m") == 0) {
        const std::size_t path = operand.find_first_not_of(' ', 2);
        if (path == std::string::npos) {
            *error = "-m needs a path";
            return false;
        }
        operand = operand.substr(path);
        mount = true;
    } else {
        FileQuestion port;
        if (!readPortQuestion(operand, &port)) {
            *error = quoted(operand) + " is not a port from 0 to 65535";
            return false;
        }
        // Text that asks for no port goes on to be examined as a file.
        if (port.asksPort()) {
            *question = port;
            return true;
        }
    }
    OperandExaminations examinations;
    ExaminedOperand examined = examinations.take(examinations.start(operand, mount, true));
    if (!examined.error.empty()) {
        *error = quoted(operand) + ": " + examined.error;
        return false;
    }
    *question = examined.question;
    return true;
}

}  // namespace vemo
