// A checked OS/2 snapshot as a model: one process row per process record,
// one file row per file-system record (its first SFT entry), the handle
// lists as the file rows their numbers name.
#ifndef VEMO_OS2_MODEL_H
#define VEMO_OS2_MODEL_H

#include "os2_kernel_services.h"
#include "snapshot_model.h"
#include "snapshot_tables.h"

namespace vemo {

// Fills *model from tables (decoded from a checked snapshot), naming each
// process through platform's module service.
void modelFromTables(Os2KernelServices& platform, const SnapshotTables& tables, SnapshotModel* model);

// The model of one snapshot taken through platform, checked whole. False
// with a one-line *error when there is none.
bool takeModel(Os2KernelServices& platform, SnapshotModel* model, std::string* error);

}  // namespace vemo

#endif
