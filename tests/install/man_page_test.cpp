// The installed man pages: every page of docs/ is installed, carries this
// build's version, and renders at 80 columns without a single warning.
#include <gtest/gtest.h>

#include <filesystem>

#include "kovranex_version.h"
#include "tests/install/install_fixture.h"

TEST(ManPages, EveryPageIsInstalledWithTheVersionAndRendersWithoutWarnings) {
    TempDir temp;
    Ran installed = install(temp.path);
    ASSERT_EQ(installed.status, 0) << installed.report();
    std::vector<std::string> pages = sourceManPages();
    ASSERT_GE(pages.size(), 2u);
    for (const std::string& page : pages) {
        std::string file = temp.path + "/share/man/man1/" + page + ".gz";
        ASSERT_TRUE(std::filesystem::exists(file)) << page;

        Ran source = run({"gzip", "-dc", file});
        ASSERT_EQ(source.status, 0) << source.report();
        std::string title;
        for (const std::string& line : lines(source.out))
            if (line.rfind(".TH ", 0) == 0) title = line;
        EXPECT_NE(title.find(std::string("\"KOVRANEX ") + kovranex::kVersion + "\""), std::string::npos)
            << page << ": " << title;

        // As a user's man shows it on an 80-column terminal, with every
        // warning groff knows.
        Ran shown = run({"man", "--warnings=w", "-E", "UTF-8", "-l", "-Tutf8", "-Z", file},
                        {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}, {"MANROFFSEQ", ""}});
        EXPECT_EQ(shown.status, 0) << page << "\n" << shown.report();
        EXPECT_EQ(shown.err, "") << page;
        EXPECT_FALSE(shown.out.empty()) << page;
    }
}
