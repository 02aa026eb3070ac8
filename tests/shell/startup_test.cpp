// Start-up: the first-start question, loading, the three programs, the pause.
#include <cstring>

#include "scenario.h"
#include "shell/emit.h"

TEST_F(Scenario, StartUpRunsTheThreeProgramsInOrderThenPauses) {
    writeConfig();
    EXPECT_EQ(run(" 0n"), 0);
    ASSERT_GE(term.starts.size(), 3u);
    EXPECT_EQ(term.starts[0].argv, (std::vector<std::string>{"TAR.EXE", "+version"}));
    EXPECT_EQ(term.starts[1].argv, (std::vector<std::string>{"TAPE.EXE", "LOAD"}));
    EXPECT_EQ(term.starts[2].argv, (std::vector<std::string>{"TAPE.EXE", "INQ"}));
    EXPECT_EQ(term.starts[0].file, kit + "/TAR.EXE");
    EXPECT_EQ(term.starts[2].file, kit + "/TAPE.EXE");
    EXPECT_EQ(term.starts.size(), 3u);
    // The pause after the programs, on a screen they had to themselves.
    EXPECT_EQ(screenAtKey(0).text(24, 0, 23), "Press a key to continue");
    EXPECT_EQ(screenAtKey(0).cursorCol, 25);
    EXPECT_EQ(term.log[0], "clear");
    EXPECT_EQ(term.log[1], "run TAR.EXE +version");
}
