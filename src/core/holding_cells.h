// The FROM and FD cells of a holding, computed once: the text writes them
// as "-", a pid or "?" and a comma-separated list, JSON as null or a pid
// and an array.
#ifndef VEMO_HOLDING_CELLS_H
#define VEMO_HOLDING_CELLS_H

#include <string>
#include <vector>

#include "answer.h"
#include "holders.h"
#include "row_cells.h"
#include "snapshot_model.h"

namespace vemo {

struct HoldingCells {
    // The pid it came from; unknown "-" in its own right, "?" within a
    // loop of parent links.
    Cell from;
    // Whether the model numbers descriptors; the text shows "?" where not.
    bool numbered = false;
    // The descriptor numbers ("mem" for a mapping no descriptor holds),
    // then the words of the other ways it is held.
    std::vector<Cell> fds;
};

void holdingCells(const SnapshotModel& model, const Holdings& holdings, const Holding& holding,
                  HoldingCells* cells);

// A holder of an asked file: the holding process's PID, PPID and PROCESS,
// and its holding's cells.
struct HolderCells {
    Cell pid, ppid, name;
    HoldingCells holding;
};

void holderCells(const SnapshotModel& model, const Holdings& holdings, const Holder& holder,
                 HolderCells* cells);

// The FD column as the text shows it.
void appendFdCells(std::string* out, const HoldingCells& cells);

}  // namespace vemo

#endif
