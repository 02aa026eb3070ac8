// The tape's environment as the kit programs read it from the process.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kit/media/tape_environment.h"

namespace {

// Without HOME the default image and state are the user's, never under
// the root directory.
TEST(TapeEnvironment, WithoutHomeTheUsersHomeDirectoryIsTaken) {
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    std::string saved[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = getenv(names[i]) ? getenv(names[i]) : "";
        unsetenv(names[i]);
    }
    const kit::media::TapeEnvironment env = kit::media::TapeEnvironment::fromProcess();
    for (int i = 0; i < 3; ++i)
        if (!saved[i].empty()) setenv(names[i], saved[i].c_str(), 1);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(env.home, user->pw_dir);
    EXPECT_EQ(env.devicePath(), std::string(user->pw_dir) + "/.local/share/kovranex/tape.tap");
    EXPECT_EQ(env.stateDirectory(), std::string(user->pw_dir) + "/.local/state");
}

}  // namespace
