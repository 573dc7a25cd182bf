// Linux snapshot models written out by hand for the image tests, the
// committed fixture and the fuzzer's seeds.
#ifndef VEMO_TEST_LINUX_MODELS_H
#define VEMO_TEST_LINUX_MODELS_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "snapshot_model.h"

namespace fixture {

struct ModelProcessSpec {
    std::uint32_t pid;
    std::uint32_t ppid;
    std::uint32_t handleCount;
    std::optional<std::string> program;  // none: the system could not say
    std::string command;
    std::optional<std::vector<std::uint32_t>> list;  // file rows; none: unreadable
};

struct ModelFileSpec {
    std::uint32_t number;
    vemo::LinuxKind kind;
    std::uint32_t access;
    std::uint64_t size;
    std::string path;
};

// A Linux model of these processes and files, in this order; the lists
// follow one another in the handle pool.
vemo::SnapshotModel linuxModel(const std::vector<ModelProcessSpec>& processes,
                               const std::vector<ModelFileSpec>& files);

// Field by field, text by text.
bool sameModel(const vemo::SnapshotModel& a, const vemo::SnapshotModel& b);
void describeModel(const vemo::SnapshotModel& model, std::ostream* os);

// The committed fixture, tests/image/linux-fixture.lnximage: names and paths
// that need escaping, large numbers, inheritance, a process without a list,
// file identities, descriptor numbers and users.
vemo::SnapshotModel linuxFixture();

// The linux fixture with what version 2 images keep besides version 1:
// holdings, positions, sockets and the reader's network namespace.
vemo::SnapshotModel linuxFixtureWithHoldings();

// The version 1 image of a model without holdings, positions, sockets or
// network namespace, from the version 2 image written of it: the same
// records after a shorter header.
std::vector<unsigned char> versionOneImage(std::vector<unsigned char> image);

}  // namespace fixture

#endif
