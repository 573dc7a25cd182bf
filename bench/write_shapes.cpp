// Writes every shape of bench/shapes.h as a snapshot image into a
// directory, for timing vemo-replay and measuring its memory on them.
#include <cstdio>
#include <string>

#include "image_of.h"
#include "shapes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_shapes DIRECTORY\n", stderr);
        return 2;
    }
    for (const shapes::NamedShape& named : shapes::allShapes()) {
        shapes::Shape shape = named.make();
        std::vector<vemo::UCHAR> bytes = fixture::imageOf(shape.snapshot, shape.modules);
        std::string path = std::string(argv[1]) + "/" + named.name + ".qsimage";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "write_shapes: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
