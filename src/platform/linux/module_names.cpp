/*
 * Keeps the module paths of the last snapshot in a vector indexed by handle minus 1, so handle 0
 * names no module and each replace discards the earlier paths.
 */
#include "module_names.h"

#include <cstring>

#include "platform.h"

namespace vemo {
namespace linuxhost {

namespace {
const APIRET ERROR_BAD_LENGTH = 24;
}

void ModuleNames::replace(const std::vector<PlannedModule>& modules) {
    names_.assign(modules.size(), std::string());
    for (const PlannedModule& m : modules) {
        if (m.hmte >= 1 && m.hmte <= names_.size())
            names_[m.hmte - 1u] = m.name;
    }
}

APIRET ModuleNames::query(HMODULE hmod, ULONG cbName, UCHAR* pch) const {
    if (hmod == 0 || hmod > names_.size())
        return ERROR_INVALID_HANDLE;
    const std::string& name = names_[hmod - 1];
    // Equal sizes fail too, as the NUL needs a byte: a path of 10 characters takes 11.
    if (name.size() >= cbName)
        return ERROR_BAD_LENGTH;
    std::memcpy(pch, name.c_str(), name.size() + 1);
    return NO_ERROR;
}

}  // namespace linuxhost
}  // namespace vemo
