// Writes the image of every replay test fixture into a directory, as the
// fuzzer's starting corpus.
#include <cstdio>
#include <string>

#include "image_of.h"
#include "replay_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vemo_fuzz_seeds DIRECTORY\n", stderr);
        return 2;
    }
    // A fixture's name becomes its file name, so two fixtures of one name would leave a single
    // seed, the later one.
    for (const fixture::NamedFixture& named : fixture::allFixtures()) {
        fixture::Fixture f = named.make();
        std::vector<vemo::UCHAR> bytes = fixture::imageOf(f.snapshot, f.modules);
        std::string path = std::string(argv[1]) + "/" + named.name + ".qsimage";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The null test comes first, so fwrite never sees a file that failed to open.
        bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose can report bytes that fwrite had only buffered, so its result counts too.
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "vemo_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
