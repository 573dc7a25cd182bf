// The run on a snapshot taken through OS/2's kernel services.
#ifndef VEMO_OS2_RUN_H
#define VEMO_OS2_RUN_H

#include <cstdio>

#include "os2_kernel_services.h"
#include "run.h"

namespace vemo {

// As vemo of run.h, on the snapshot platform takes.
int vemo(Os2KernelServices& platform, const Question& question, const RunOptions& options, std::FILE* out,
         std::FILE* err);

// The report alone.
int vemo(Os2KernelServices& platform, std::FILE* out, std::FILE* err, const char* program = "vemo");

}  // namespace vemo

#endif
