/*
 * Turns a holding, and the process that has it, into cells that text and JSON can each write in
 * their own form. holderCells fills in the process's cells and leaves the holding to holdingCells;
 * appendFdCells then joins the finished list for the text. Both fill functions overwrite every
 * member, so one structure can serve row after row.
 */
#include "holding_cells.h"

#include "linux_lines.h"
#include "system_convention.h"

namespace vemo {

void holdingCells(const SnapshotModel& model, const Holdings& holdings, const Holding& holding,
                  HoldingCells* c) {
    if (!holding.inherited)
        c->from = Cell::unknown("-");
    else if (holding.from == NONE)
        c->from = Cell::unknown("?");
    else
        c->from = Cell::of(model.processes[holding.from].pid);
    c->fds.clear();
    // Entries index handles and descriptors alike, so equal sizes keep the lookup below in range.
    // Otherwise fds stays empty, without even the other ways.
    c->numbered = model.descriptors.size() == model.handles.size();
    if (!c->numbered)
        return;
    const std::uint32_t* entries = holdings.entries(holding);
    for (std::uint32_t i = 0; i < holding.entryCount; ++i) {
        const std::uint32_t fd = model.descriptors[entries[i]];
        c->fds.push_back(fd == NONE ? Cell::word("mem") : Cell::of(fd));
    }
    // Bit order decides the word order: ways of 5 (bits 0 and 2) appends cwd, then txt.
    for (unsigned k = 0; k < unsigned(HoldingKind::Count); ++k)
        if (holding.ways & wayBit(HoldingKind(k)))
            c->fds.push_back(Cell::word(holdingWord(HoldingKind(k))));
}

void appendFdCells(std::string* out, const HoldingCells& c) {
    if (!c.numbered) {
        out->push_back('?');
        return;
    }
    for (std::size_t i = 0; i < c.fds.size(); ++i) {
        if (i)
            out->push_back(',');
        appendCell(out, c.fds[i]);
    }
}

void holderCells(const SnapshotModel& model, const Holdings& holdings, const Holder& holder,
                 HolderCells* c) {
    const ModelProcess& process = model.processes[holder.process];
    c->pid = Cell::of(process.pid);
    c->ppid = Cell::of(process.ppid);
    c->name = conventionOf(model).nameCell(model, process);
    holdingCells(model, holdings, *holder.holding, &c->holding);
}

}  // namespace vemo
