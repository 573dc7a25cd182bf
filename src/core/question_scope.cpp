#include "question_scope.h"

#include "answer.h"

namespace vemo {

bool QuestionScope::mayMatch(std::uint64_t device, std::uint64_t inode) const {
    if (whole)
        return true;
    for (const Object& object : objects)
        if (object.device == device && object.inode == inode)
            return true;
    for (std::uint64_t asked : devices)
        if (asked == device)
            return true;
    return false;
}

QuestionScope scopeOf(const Question& question) {
    QuestionScope scope;
    if (!question.sameSystem)
        return scope;
    // A descriptor's object and a socket's other end are found through
    // processes other than those asked: with those, every process is read.
    for (const FileQuestion& file : question.files)
        if (file.socketFile || file.descriptor.present)
            return scope;
    scope.pids = question.pids;
    if (question.files.empty() || question.deleted || question.narrowed())
        return scope;
    for (const FileQuestion& file : question.files) {
        // Rows of unknown identity match by path; those of sockets by what
        // only the whole snapshot tells.
        if (file.asksPort() || file.inet.present || file.tree != TreeDepth::None || !file.identity.known)
            return scope;
        if (file.filesystem)
            scope.devices.push_back(file.identity.device);
        else
            scope.objects.push_back({file.identity.device, file.identity.inode});
    }
    scope.whole = false;
    return scope;
}

}  // namespace vemo
