// The restore's writers keep the tape's order where it matters: nothing
// goes on at a name, or below it, while a file is still being written
// there; every file given is written before waitAll() returns; and each
// file's problems come back once.
#include "kit/tar/restore_writers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using kit::tar::Problems;
using kit::tar::RestoreWriters;
using kit::tar::splitName;

TEST(RestoreWriters, ANameOrOneBelowItWaitsForTheFileBeingWrittenThere) {
    for (const char* next : {"t/a", "t/a/b"}) {
        SCOPED_TRACE(next);
        RestoreWriters writers(4);
        std::atomic<bool> asked{false}, written{false};
        writers.start(splitName("t/a"), 10, [&] {
            // Slow, and only once the wait below has begun.
            while (!asked) std::this_thread::yield();
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();
            written = true;
            return Problems{};
        });
        asked = true;
        writers.waitFor(splitName(next));
        EXPECT_TRUE(written);
    }
}

TEST(RestoreWriters, EveryFileIsWrittenAndItsProblemsToldOnce) {
    RestoreWriters writers(3, 1000);  // a budget of ten files
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i)
        writers.start(splitName("d/f" + std::to_string(i)), 100, [&, i] {
            ++done;
            Problems p;
            if (i % 10 == 0) p.skipped("d/f" + std::to_string(i), "cannot write it");
            return p;
        });
    writers.waitAll();
    EXPECT_EQ(done, 100);
    std::vector<Problems> told = writers.takeDone();
    ASSERT_EQ(told.size(), 100u);
    int failed = 0;
    for (const Problems& p : told) failed += p.none() ? 0 : 1;
    EXPECT_EQ(failed, 10);
    EXPECT_TRUE(writers.takeDone().empty());
}

}  // namespace
