// Runs the report core on a platform and collects what it wrote.
#ifndef VEMO_TEST_RUN_REPORT_H
#define VEMO_TEST_RUN_REPORT_H

#include <cstdio>
#include <ostream>
#include <string>

#include "os2_kernel_services.h"
#include "snapshot_builder.h"

namespace fixture {

// Fixed texts of the report.
const std::string TABLE_HEADER = "PID\tPPID\t#OPEN\tPROCESS\n";
// The separator and the header of the unattributed-file listing.
const std::string LISTING_HEADER = "\n\nSFN\t  SIZE   ATTRIB PATH\n";

struct Outcome {
    std::string out;
    std::string err;
    int status;
};
bool operator==(const Outcome& a, const Outcome& b);
void PrintTo(const Outcome& outcome, std::ostream* os);

// A successful run that wrote out.
inline Outcome reported(const std::string& out) { return Outcome{out, "", 0}; }

Outcome runReport(vemo::Os2KernelServices& platform);
// The literal walks' report of the same platform's snapshot.
Outcome runLiteralReport(vemo::Os2KernelServices& platform);
// Runs the report and the literal walks on the snapshot and throws unless
// they agree: a report that succeeds is the literal walks' to the byte, and
// a snapshot the literal walks find a fault in gets no report.
Outcome runReport(const SnapshotBuilder& snapshot, const Modules& modules = {});
// The same for any platform that replays one snapshot the same way twice.
Outcome runCompared(vemo::Os2KernelServices& product, vemo::Os2KernelServices& literal);

// The whole content of a stream opened for update, from its start.
std::string contentOf(std::FILE* stream);

}  // namespace fixture

#endif
