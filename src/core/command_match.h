// -c NAME: which processes a command name selects. A name selects a process
// whose command name (Linux: /proc/PID/comm) or shown program name begins
// with it; /REGEX/ selects one where either holds a match of the extended
// regular expression.
#ifndef VEMO_COMMAND_MATCH_H
#define VEMO_COMMAND_MATCH_H

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "snapshot_model.h"

namespace vemo {

class CommandMatch {
public:
    // The values as given; each must have passed commandPatternError.
    explicit CommandMatch(const std::vector<std::string>& values);
    bool empty() const { return prefixes_.empty() && patterns_.empty(); }
    bool matches(const SnapshotModel& model, const ModelProcess& process) const;

private:
    std::vector<std::string> prefixes_;
    std::vector<std::regex> patterns_;
};

// Why value cannot be a -c argument (an empty name, a bad expression),
// to follow the quoted value in a message; empty when it can.
std::string commandPatternError(const std::string& value);

}  // namespace vemo

#endif
