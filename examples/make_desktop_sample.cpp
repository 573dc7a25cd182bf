// Writes the sample snapshot image, examples/desktop.qsimage:
//   make_desktop_sample examples/desktop.qsimage
#include <cstdio>
#include <string>

#include "desktop_sample.h"
#include "output_file.h"

int main(int argc, char** argv) {
    // argc counts the program's name, so 2 means exactly one FILE; a wrong count exits with 2, a
    // failed write with 1.
    if (argc != 2) {
        std::fputs("usage: make_desktop_sample FILE\n", stderr);
        return 2;
    }
    std::string error;
    // The image is built before writeOutputFile begins; error is read only when that returns
    // false.
    if (!vemo::writeOutputFile(argv[1], fixture::desktopSampleImage(), &error)) {
        std::fprintf(stderr, "make_desktop_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
