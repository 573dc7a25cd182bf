#include "command_match.h"

#include "linux_lines.h"

namespace vemo {

namespace {

bool isPattern(const std::string& value) {
    return value.size() >= 2 && value.front() == '/' && value.back() == '/';
}

std::regex compiled(const std::string& value) {
    return std::regex(value.substr(1, value.size() - 2), std::regex::extended | std::regex::nosubs);
}

bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CommandMatch::CommandMatch(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (isPattern(value))
            patterns_.push_back(compiled(value));
        else
            prefixes_.push_back(value);
    }
}

bool CommandMatch::matches(const SnapshotModel& model, const ModelProcess& process) const {
    // The bytes the kernel keeps, and the name as the PROCESS column shows
    // it (escaped, in brackets where the program could not be read), so
    // that a name copied from a report selects its process.
    const std::string command = model.textOf(process.command);
    std::string shown;
    appendShownName(&shown, model, process);
    for (const std::string& prefix : prefixes_)
        if ((process.command.present() && beginsWith(command, prefix)) || beginsWith(shown, prefix))
            return true;
    for (const std::regex& pattern : patterns_)
        if ((process.command.present() && std::regex_search(command, pattern)) ||
            std::regex_search(shown, pattern))
            return true;
    return false;
}

std::string commandPatternError(const std::string& value) {
    if (value.empty())
        return "is not a command name";
    if (!isPattern(value))
        return "";
    if (value.size() == 2)
        return "is no regular expression";
    try {
        compiled(value);
    } catch (const std::regex_error&) {
        return "is no extended regular expression";
    }
    return "";
}

}  // namespace vemo
