// The scenario fixture's temporary drives, configuration files and records.
#include "tests/shell/scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/argv_split.h"
#include "platform/backend.h"
#include "platform/drive_model.h"
#include "shell/startup.h"
#include "shell/text.h"

namespace {

// Builds the temporary world of a test, runs the program in it and reads back what it left. SetUp
// makes the three drive directories and the drives file, and only then loads the drive model and
// installs the test backend. writeConfig and savedSettings move the settings record to and from
// the file as raw bytes, while run feeds the keys to kovranexMain. TearDown resets the shell
// state, takes the backend out and deletes the tree.
void makeProgram(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
}

}  // namespace

void Scenario::SetUp() {
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/kovranex-scenario-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    home = root + "/home";
    data = root + "/data";
    kit = root + "/kit";
    for (const auto& d : {home, data, kit}) mkdir(d.c_str(), 0755);
    makeProgram(kit + "/TAR.EXE");
    makeProgram(kit + "/TAPE.EXE");
    std::ofstream(root + "/drives") << "C: " << home << "\nD: " << data << "\nK: " << kit << "\n";
    // The variable and the file it names must be in place before fromEnvironment builds the drive
    // model below.
    setenv("KOVRANEX_DRIVES", (root + "/drives").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(chdir(home.c_str()), 0);
    platform::drives() = platform::DriveModel::fromEnvironment(kit);
    resetShellState();
    platform::setBackend(&term);
}

void Scenario::TearDown() {
    resetShellState();
    platform::setBackend(nullptr);
    // The process stands inside the tree, so it steps out before the directories are removed.
    if (chdir("/") != 0) {
    }
    std::string command = "rm -rf '" + root + "'";
    if (system(command.c_str()) != 0) {
    }
}

void Scenario::writeConfig(const std::string& name, const std::function<void(Settings&)>& edit) {
    // setDefaultSettings and the edit work on the global settings, so these are kept and put back.
    // Writing a file does not change what the shell holds in memory.
    Settings saved = settings;
    setDefaultSettings();
    copyText(settings.toolPath, sizeof settings.toolPath, "K:\\");
    if (edit) edit(settings);
    Settings record = settings;
    settings = saved;
    std::ofstream(home + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
}

int Scenario::run(const std::string& keys, const std::string& argument) {
    term.type(keys);
    std::string program = "kovranex";
    char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
    try {
        // The argument count decides: with 1 the empty string in the second slot is not passed as
        // an argument.
        return kovranexMain(argument.empty() ? 1 : 2, argv);
    } catch (const platform::KeyScriptExhausted&) {
        ADD_FAILURE() << "the key script ran out; the screen:\n" << dump(term.screen);
        return -1;
    }
}

std::string Scenario::readFile(const std::string& hostPath) const {
    std::ifstream in(hostPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Scenario::exists(const std::string& hostPath) const {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0;
}

Settings Scenario::savedSettings(const std::string& name) const {
    // Starts zeroed, so a missing or short file leaves the remaining fields zero; a longer one is
    // cut to the record's size.
    Settings record{};
    std::string bytes = readFile(home + "/" + name);
    memcpy(&record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
    return record;
}

std::vector<std::vector<std::string>> Scenario::started() const {
    std::vector<std::vector<std::string>> all;
    for (const auto& s : term.starts) all.push_back(s.argv);
    return all;
}

std::vector<std::vector<std::string>> Scenario::startedAfterStartup() const {
    auto all = started();
    // Start-up starts three programs. With fewer than three recorded, the list is returned as it
    // is, so a start-up that broke off shows up as extra entries.
    if (all.size() >= 3) all.erase(all.begin(), all.begin() + 3);
    return all;
}

std::vector<std::string> words(const std::string& argv0, const std::string& text) {
    // The program name goes in whole and only the text is split, so a name with blanks would stay
    // one word.
    std::vector<std::string> w{argv0};
    for (auto& word : platform::splitArguments(text)) w.push_back(word);
    return w;
}

std::string dump(const platform::Screen& screen) {
    std::string out;
    for (int r = 0; r < platform::screenRows; ++r) out += screen.row(r) + "|\n";
    return out;
}
