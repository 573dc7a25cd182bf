/*
 * Filters descriptors by a question's scope, using device and inode where the object is known and
 * the link kind where it is not.
 */
#include "descriptor_scope.h"

namespace vemo {
namespace linuxhost {

bool mayMatch(const QuestionScope& scope, const DescriptorFacts& d) {
    if (scope.whole)
        return true;
    if (d.object.known)
        return scope.mayMatch(d.object.device, d.object.inode);
    return !objectInLink(d.linkKind);
}

void narrowTo(const QuestionScope& scope, DescriptorList* list) {
    // A whole scope leaves the list untouched.
    if (!scope.whole)
        list->keepOnly([&scope](const DescriptorFacts& d) { return mayMatch(scope, d); });
}

}  // namespace linuxhost
}  // namespace vemo
