/*
 * Picks a model's convention: Linux's for Linux, OS/2's for anything else.
 */
#include "system_convention.h"

namespace vemo {

const SystemConvention& conventionOf(const SnapshotModel& model) {
    return model.convention == Convention::Linux ? linuxConvention() : os2Convention();
}

}  // namespace vemo
