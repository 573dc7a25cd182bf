// The module-name service: the full path of a program file by the module
// handle that the last snapshot gave it.
#ifndef VEMO_LINUX_MODULE_NAMES_H
#define VEMO_LINUX_MODULE_NAMES_H

#include <string>
#include <vector>

#include "DosQProc.h"
#include "snapshot_layout.h"

namespace vemo {
namespace linuxhost {

class ModuleNames {
public:
    // The modules of the snapshot just taken replace those of the last one.
    void replace(const std::vector<PlannedModule>& modules);

    // The path, NUL-terminated, into pch (cbName bytes); ERROR_INVALID_HANDLE
    // for a handle the snapshot does not hold, ERROR_BAD_LENGTH when the path
    // does not fit.
    APIRET query(HMODULE hmod, ULONG cbName, UCHAR* pch) const;

private:
    std::vector<std::string> names_;  // by handle - 1
};

}  // namespace linuxhost
}  // namespace vemo

#endif
