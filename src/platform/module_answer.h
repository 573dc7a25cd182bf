// A recorded answer of the module-name service, as snapshot images keep it
// and the replay platform gives it back.
#ifndef VEMO_MODULE_ANSWER_H
#define VEMO_MODULE_ANSWER_H

#include <string>

#include "DosQProc.h"

namespace vemo {

struct ModuleAnswer {
    APIRET rc;         // what the service returns for the handle
    std::string path;  // written, with a NUL, when rc is NO_ERROR
};

inline bool operator==(const ModuleAnswer& a, const ModuleAnswer& b) {
    return a.rc == b.rc && a.path == b.path;
}

}  // namespace vemo

#endif
