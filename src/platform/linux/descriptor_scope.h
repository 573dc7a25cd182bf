// Which descriptors a question can need: a question about files or mounts
// keeps only those that can match, as the rest could not change its answer.
#ifndef VEMO_LINUX_DESCRIPTOR_SCOPE_H
#define VEMO_LINUX_DESCRIPTOR_SCOPE_H

#include "linux_facts.h"
#include "question_scope.h"

namespace vemo {
namespace linuxhost {

// Whether d can be among the matches of a question of scope, or may yet be
// once its object is examined. Pipes, sockets and anonymous inodes are
// matched by no question with a scope: an object examined by device and
// inode, or one not examined by the path it is held by.
bool mayMatch(const QuestionScope& scope, const DescriptorFacts& d);

// Keeps of list only what may match.
void narrowTo(const QuestionScope& scope, DescriptorList* list);

}  // namespace linuxhost
}  // namespace vemo

#endif
