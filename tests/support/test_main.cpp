// The main of every test binary: the process gets a private home before
// any test runs (and before anything reads the environment), then GoogleTest
// runs the tests.
#include <gtest/gtest.h>

#include "tests/support/private_home.h"

int main(int argc, char** argv) {
    // Static, so that it goes at exit() as well as at the return.
    static testsupport::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
