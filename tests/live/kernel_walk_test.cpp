// The kernel's walk names each open file description by an identity that
// gives no kernel address away: one within a load, another in the next,
// and a key this process cannot read back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "live_support.h"
#ifdef VEMO_KERNEL_READER
#include "kernel_walk.h"
#endif

namespace vemo {
namespace {

#ifdef VEMO_KERNEL_READER
// The identities of this process's descriptors a and b in one load's walk.
void identitiesOf(int a, int b, std::uint64_t* ofA, std::uint64_t* ofB, bool* keyReadable) {
    linuxhost::KernelWalk walk;
    std::string error;
    ASSERT_TRUE(walk.load(&error)) << error;
    std::vector<linuxhost::TaskFileRecord> records;
    std::mutex lock;
    ASSERT_TRUE(walk.walk(
        [&](unsigned, std::vector<linuxhost::TaskFileRecord>* batch) {
            std::lock_guard<std::mutex> held(lock);
            records.insert(records.end(), batch->begin(), batch->end());
        },
        &error))
        << error;
    *keyReadable = walk.keyReadable();
    *ofA = *ofB = 0;
    for (const linuxhost::TaskFileRecord& r : records) {
        if (r.tid != std::uint32_t(getpid()))
            continue;
        if (r.fd == std::uint32_t(a))
            *ofA = r.description;
        if (r.fd == std::uint32_t(b))
            *ofB = r.description;
    }
}
#endif

TEST(KernelWalk, IdentitiesMaskedWithAKeyOfTheKernels) {
    if (!live::underKernelReader())
        GTEST_SKIP() << "the kernel reader's own test";
#ifdef VEMO_KERNEL_READER
    int a = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    int b = fcntl(a, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(b, 0);
    std::uint64_t first[2], second[2];
    bool readable[2];
    identitiesOf(a, b, &first[0], &first[1], &readable[0]);
    identitiesOf(a, b, &second[0], &second[1], &readable[1]);
    close(a);
    close(b);
    EXPECT_FALSE(readable[0]);
    EXPECT_FALSE(readable[1]);
    ASSERT_NE(first[0], 0u);
    ASSERT_NE(second[0], 0u);
    // A dup shares its description: one identity within a load.
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(second[0], second[1]);
    // Each load draws its own key, so one description reads apart.
    EXPECT_NE(first[0], second[0]);
#else
    GTEST_SKIP() << "this build has no kernel reader";
#endif
}

}  // namespace
}  // namespace vemo
