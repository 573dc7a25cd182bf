// Snapshots that the replay tests turn into image files, and that seed the
// fuzzer: sound systems and snapshots that break the layout one way each.
#ifndef VEMO_TEST_REPLAY_FIXTURES_H
#define VEMO_TEST_REPLAY_FIXTURES_H

#include <string>
#include <vector>

#include "snapshot_builder.h"

namespace fixture {

struct Fixture {
    SnapshotBuilder snapshot;
    Modules modules;
};

// The base of every fixture; the builder's default 8 KiB buffer ends at
// 0x12000 unless a fixture says otherwise.
const ULONG FIXTURE_BASE = 0x10000;

// Sound snapshots.
Fixture sampleSystem();    // two processes, inherited and own files, a listing
Fixture unnamedPrograms(); // every way of naming, or not naming, a program
Fixture pointerRecordOnly();  // the smallest valid buffer: 32 bytes
Fixture largeSystem();     // a 192 KiB buffer, a record in its last 4 KiB

// Snapshots that break the layout.
Fixture addressBelowBase();
Fixture addressPastExtent();
Fixture recordPastExtent();
Fixture handleListPastExtent();
Fixture pathWithoutNul();
Fixture sftOutside();
Fixture processChainLoop();
Fixture fileSystemChainLoop();
Fixture libraryChainLoop();

struct NamedFixture {
    std::string name;
    Fixture (*make)();
};

// Every fixture above, by name.
const std::vector<NamedFixture>& allFixtures();

}  // namespace fixture

#endif
