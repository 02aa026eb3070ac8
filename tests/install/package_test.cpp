// The Debian package: built with cpack from this build, it holds what an
// install holds, under /usr, and its Depends name the package of every
// shared library its programs link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "kovranex_version.h"
#include "tests/install/install_fixture.h"

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\n");
    size_t b = s.find_last_not_of(" \t\n");
    // For "  utils\n", a is 2 and b is 6, so five characters are kept. A string of nothing but
    // blanks has no first character to find and gives "".
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "libc6 (>= 2.34), libfoo1 | libbar1" -> {libc6, libfoo1, libbar1}
std::set<std::string> packageNames(const std::string& depends) {
    std::set<std::string> names;
    std::string piece;
    // The index runs one past the last character, so that the end of the string closes the last
    // piece just as a comma would.
    for (size_t i = 0; i <= depends.size(); ++i) {
        if (i == depends.size() || depends[i] == ',' || depends[i] == '|') {
            std::string name = trim(piece);
            // The piece is trimmed first, since a leading space would otherwise be the first match
            // and leave an empty name. "libc6 (>= 2.34)" is cut at the space; a name with no
            // version is kept whole, because substr accepts npos as its length.
            name = name.substr(0, name.find_first_of(" ("));
            if (!name.empty()) names.insert(name);
            piece.clear();
        } else {
            piece += depends[i];
        }
    }
    return names;
}

std::string field(const std::string& deb, const std::string& name) {
    Ran r = run({"dpkg-deb", "-f", deb, name});
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
    // here and the caller goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.report();
    return trim(r.out);
}

// The sonames an ELF file needs itself (not those of its libraries).
std::vector<std::string> needed(const std::string& file) {
    Ran r = run({"readelf", "-d", file});
    EXPECT_EQ(r.status, 0) << r.report();
    std::vector<std::string> sonames;
    for (const std::string& line : lines(r.out)) {
        // Other entries of the dynamic section print brackets too, such as a run path, so the tag
        // is checked as well. "(NEEDED) Shared library: [libc.so.6]" gives "libc.so.6".
        size_t open = line.find("(NEEDED)");
        size_t a = line.find('[');
        size_t b = line.find(']');
        if (open != std::string::npos && a != std::string::npos && b > a)
            sonames.push_back(line.substr(a + 1, b - a - 1));
    }
    return sonames;
}

// The Debian package holding the library soname as file resolves it.
std::string packageOfLibrary(const std::string& file, const std::string& soname) {
    Ran ldd = run({"ldd", file});
    for (const std::string& line : lines(ldd.out)) {
        std::string l = trim(line);
        // Matching the arrow along with the name keeps libfoo.so.1 from matching the line of
        // libfoo.so.10.
        if (l.rfind(soname + " => ", 0) != 0) continue;
        // The 4 skips " => "; the next step drops the load address that ldd prints after the path.
        std::string path = l.substr(soname.size() + 4);
        path = path.substr(0, path.find(' '));
        // dpkg finds a file by the path recorded in its package, which can differ from the one ldd
        // prints when a directory or the library itself is a symbolic link. Both the printed and
        // the resolved path are tried.
        for (const std::string& candidate : {path, std::filesystem::canonical(path).string()}) {
            Ran owner = run({"dpkg", "-S", candidate});
            // The owner line reads like "libc6:amd64: /path", so cutting at the first colon or
            // comma leaves the bare name, the form packageNames gives.
            if (owner.status == 0) return owner.out.substr(0, owner.out.find_first_of(":,"));
        }
    }
    // Reached when ldd has no such line or no package owns either path; the test reports the empty
    // name as a failure.
    return "";
}

}  // namespace

TEST(DebianPackage, HoldsTheInstalledFilesAndDependsOnTheirLibraries) {
    TempDir temp;
    // With -B the package is written under temp, so it goes away with the directory.
    Ran built = run({CPACK_PROGRAM, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-B",
                     temp.path + "/out"});
    ASSERT_EQ(built.status, 0) << built.report();
    Ran arch = run({"dpkg", "--print-architecture"});
    std::string deb = temp.path + "/out/kovranex_" + kovranex::kVersion + "_" + trim(arch.out) + ".deb";
    ASSERT_TRUE(std::filesystem::exists(deb)) << built.report();

    EXPECT_EQ(field(deb, "Package"), "kovranex");
    EXPECT_EQ(field(deb, "Version"), kovranex::kVersion);
    EXPECT_EQ(field(deb, "Section"), "utils");
    EXPECT_NE(field(deb, "Maintainer").find('@'), std::string::npos);
    std::vector<std::string> description = lines(field(deb, "Description"));
    ASSERT_GE(description.size(), 2u) << "a summary and a long description";
    EXPECT_LE(description[0].size(), 80u);

    Ran contents = run({"dpkg-deb", "-c", deb});
    ASSERT_EQ(contents.status, 0) << contents.report();
    std::map<std::string, std::string> entries;  // path -> mode and owner
    for (const std::string& line : lines(contents.out)) {
        // A listing line holds mode, owner, size, date, time and then "./usr/bin/kovranex";
        // skipping three characters from the match leaves the path without "./".
        size_t at = line.find(" ./");
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 3);
        // Directories are listed with a trailing slash. The entry for the root is "./" alone,
        // which leaves an empty path, hence the check before back().
        if (!path.empty() && path.back() == '/') path.pop_back();
        // The inner find gives the space after the mode and the outer one the space after the
        // owner, so the value is like "-rwxr-xr-x root/root".
        entries[path] = line.substr(0, line.find(' ', line.find(' ') + 1));
    }
    for (const std::string& file : installedFiles())
        EXPECT_TRUE(entries.count("usr/" + file)) << file << "\n" << contents.out;
    // Indexing a path that is not in the map yields an empty string, so a missing program fails
    // this comparison too.
    for (const std::string& program : installedPrograms())
        EXPECT_EQ(entries["usr/" + program], "-rwxr-xr-x root/root") << program;
    EXPECT_EQ(entries["usr/share/doc/kovranex/copyright"], "-rw-r--r-- root/root");
    // The changelog's latest entry is this version.
    Ran changelog =
        run({"dpkg-parsechangelog", "-l", std::string(SOURCE_DIR) + "/packaging/changelog", "-S", "Version"});
    ASSERT_EQ(changelog.status, 0) << changelog.report();
    EXPECT_EQ(trim(changelog.out), kovranex::kVersion);

    std::set<std::string> depends = packageNames(field(deb, "Depends"));
    for (const char* runtime : {"libc6", "libstdc++6", "libtinfo6"})
        EXPECT_TRUE(depends.count(runtime)) << runtime << " missing from Depends";
    // Extracting the files without installing the package lets the checks below read the very
    // programs it carries.
    Ran unpacked = run({"dpkg-deb", "-x", deb, temp.path + "/root"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.report();
    for (const std::string& program : installedPrograms()) {
        std::string file = temp.path + "/root/usr/" + program;
        for (const std::string& soname : needed(file)) {
            std::string package = packageOfLibrary(file, soname);
            ASSERT_FALSE(package.empty()) << program << " links " << soname << ", which no package holds";
            EXPECT_TRUE(depends.count(package))
                << program << " links " << soname << " of " << package << ", missing from Depends";
        }
    }
}
