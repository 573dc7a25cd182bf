// Runs the report core on a platform and collects what it wrote.
#ifndef VEMO_TEST_RUN_REPORT_H
#define VEMO_TEST_RUN_REPORT_H

#include <cstdio>
#include <string>

#include "platform.h"

namespace fixture {

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

Outcome runReport(vemo::Platform& platform);

// The whole content of a stream opened for update, from its start.
std::string contentOf(std::FILE* stream);

}  // namespace fixture

#endif
