// Writes the committed Linux fixture of version 2,
// tests/image/linux-fixture-holdings.lnximage:
//   make_linux_fixture tests/image/linux-fixture-holdings.lnximage
#include <cstdio>
#include <string>

#include "linux_models.h"
#include "model_image.h"
#include "output_file.h"

// Serializes the fixture model with holdings to the path given as its one argument. Exit status 2
// means a wrong argument count, 1 a failed write with its reason on stderr, 0 success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_linux_fixture FILE\n", stderr);
        return 2;
    }
    std::string error;
    if (!vemo::writeOutputFile(argv[1], vemo::serializeModelImage(fixture::linuxFixtureWithHoldings()),
                               &error)) {
        std::fprintf(stderr, "make_linux_fixture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
