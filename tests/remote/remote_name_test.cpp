// Which TAPE names are remote, what their parts are, which remote names are
// refused, and where a remote image's drive state is kept.
#include <gtest/gtest.h>

#include "kit/remote/remote_name.h"
#include "kit/remote/remote_tape.h"

using kit::remote::RemoteName;

namespace {

// One row of the table below. The parts stand in the order user, host, path, and they are compared
// only for a row marked remote, so local rows leave them empty.
struct Naming {
    const char* tape;
    bool remote;
    RemoteName parts;
};

// Together the rows fix the rule: the first colon splits host from path, but only when at least
// two characters and no slash come before it. So "c:tape.tap" is a drive letter while "ab:x" is a
// host, "./a:b" is local, and "backup:/srv/a:b.tap" keeps its second colon in the path.
const Naming kNaming[] = {
    {"C:\\tape.tap", false, {}},
    {"c:tape.tap", false, {}},
    {"/srv/t.tap", false, {}},
    {"./a:b", false, {}},
    {"dir/x:y", false, {}},
    {"tape.tap", false, {}},
    {"backup:/dev/nst0", true, {"", "backup", "/dev/nst0"}},
    {"me@backup:/srv/t.tap", true, {"me", "backup", "/srv/t.tap"}},
    {"backup:weekly/t.tap", true, {"", "backup", "weekly/t.tap"}},
    {"backup:/srv/a:b.tap", true, {"", "backup", "/srv/a:b.tap"}},
    {"ab:x", true, {"", "ab", "x"}},
};

TEST(RemoteName, TellsRemoteNamesFromLocalOnes) {
    for (const Naming& n : kNaming) {
        std::optional<RemoteName> parsed = kit::remote::parseRemoteName(n.tape);
        EXPECT_EQ(parsed.has_value(), n.remote) << n.tape;
        // Both conditions are needed: a mismatch is already reported above, and an empty optional
        // must not be dereferenced.
        if (parsed && n.remote) {
            EXPECT_EQ(*parsed, n.parts) << n.tape;
        }
    }
}

// Parsing and checking are two steps. Every name here parses as remote, even "backup:" with its
// empty path, and only the check refuses it with a reason. ".." is refused as a whole path
// component, so "/srv/..t/t..tap" passes.
TEST(RemoteName, RefusesNamesTheRemoteShellOrTheProtocolWouldMisread) {
    const struct {
        const char* tape;
        const char* why;  // empty: accepted
    } cases[] = {
        {"backup:/srv/t.tap", ""},
        {"me@backup:/srv/t.tap", ""},
        {"backup:", "no path after the colon"},
        {"@backup:/t.tap", "no user before the '@'"},
        {"-oProxyCommand=x:/t.tap", "may not begin with '-'"},
        {"-l@backup:/t.tap", "may not begin with '-'"},
        {"back up:/t.tap", "blanks or control characters"},
        {"backup:/t.tap\nC", "control characters"},
        {"backup:/srv/../dev/kx.tap", "may not hold \"..\""},
        {"backup:../t.tap", "may not hold \"..\""},
        {"backup:/srv/..", "may not hold \"..\""},
        {"backup:/srv/..t/t..tap", ""},
    };
    for (const auto& c : cases) {
        std::optional<RemoteName> name = kit::remote::parseRemoteName(c.tape);
        ASSERT_TRUE(name) << c.tape;
        std::string why;
        bool ok = kit::remote::checkRemoteName(*name, why);
        // The reason column doubles as the expected verdict: an empty one means the check must
        // accept the name.
        EXPECT_EQ(ok, std::string(c.why).empty()) << c.tape << ": " << why;
        if (!ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.tape << ": " << why;
        }
    }
}

TEST(RemoteName, StateIsKeptPerHostAndPath) {
    auto remoteStatePath = [](const std::string& home, const RemoteName& name) {
        kit::media::StateFiles files = kit::remote::remoteStateFiles(home, name);
        // Both names lose their last six characters, the length of ".state", and what is left must
        // be equal, so the two files of an image always sit side by side.
        EXPECT_EQ(files.index.substr(0, files.index.size() - 6), files.state.substr(0, files.state.size() - 6));
        return files.state;
    };
    std::string a = remoteStatePath("/st", {"", "backup", "/srv/t.tap"});
    // The colon and slashes are escaped as %3A and %2F, which keeps host and path in a single file
    // name instead of a chain of directories.
    EXPECT_EQ(a, "/st/kovranex/remote/backup%3A%2Fsrv%2Ft.tap.state");
    // The same image whoever logs in; a relative path is in each user's home.
    EXPECT_EQ(remoteStatePath("/st", {"me", "backup", "/srv/t.tap"}), a);
    EXPECT_NE(remoteStatePath("/st", {"me", "backup", "t.tap"}), remoteStatePath("/st", {"you", "backup", "t.tap"}));
    EXPECT_NE(remoteStatePath("/st", {"", "backup", "/srv/u.tap"}), a);
    EXPECT_NE(remoteStatePath("/st", {"", "other", "/srv/t.tap"}), a);
    // Long paths still make one file name of bounded length, distinct.
    std::string deep(400, 'd');
    // The two paths differ only in their last character, so a name simply cut to length would make
    // them collide.
    std::string one = remoteStatePath("/st", {"", "backup", "/" + deep + "1"});
    std::string two = remoteStatePath("/st", {"", "backup", "/" + deep + "2"});
    EXPECT_NE(one, two);
    // 255 bytes is the usual limit for one file name on Linux; the length measured here includes
    // the suffix.
    EXPECT_LT(one.size() - std::string("/st/kovranex/remote/").size(), 255u);
}

}  // namespace
