// Why writing an answer to a stream failed. stdio keeps only a flag: the
// kernel's reason is in errno just after the call that failed, and is lost
// to whatever sets errno next, or never comes again when the last flush
// finds its buffer already dropped. Writers note each piece they write, so
// that the one line about the failure can name the reason.
#ifndef VEMO_WRITE_ERRORS_H
#define VEMO_WRITE_ERRORS_H

#include <cstdio>

namespace vemo {

// Call right after a write to out: when out has failed for the first time,
// keeps errno as its reason.
void noteWrite(std::FILE* out);

// Flushes out. 0 when every write to it succeeded; else the reason of the
// first failure noted, or of the flush (EIO when neither says). Forgets
// what was noted.
int writeFailure(std::FILE* out);

}  // namespace vemo

#endif
