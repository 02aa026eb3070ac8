// The scenario fixture: the whole program run through the test double, with
// drives C:, D: and K: mapped to fresh temporary directories and stand-in
// kit programs in K:.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/test_backend.h"
#include "shell/settings.h"

class Scenario : public ::testing::Test {
protected:
    platform::TestBackend term;
    std::string root;  // the temporary directory holding everything
    std::string home;  // C:
    std::string data;  // D:
    std::string kit;   // K:, with TAR.EXE and TAPE.EXE

    void SetUp() override;
    void TearDown() override;

    // Writes a configuration file with the defaults and toolPath "K:\",
    // changed by edit first.
    void writeConfig(const std::string& name = "KOVRANEX.CFG", const std::function<void(Settings&)>& edit = {});
    // Runs the program with the keys typed; argument empty means none.
    int run(const std::string& keys, const std::string& argument = "KOVRANEX.CFG");

    std::string readFile(const std::string& hostPath) const;
    bool exists(const std::string& hostPath) const;
    Settings savedSettings(const std::string& name = "KOVRANEX.CFG") const;

    // The argv words of every program start, and of those after start-up.
    std::vector<std::vector<std::string>> started() const;
    std::vector<std::vector<std::string>> startedAfterStartup() const;
    // The screen as it stood when the nth key (from 0) was read.
    const platform::Screen& screenAtKey(size_t n) const { return term.screensAtRead.at(n); }
    int errorTones() const { return term.tonesOf(50); }
    int successTones() const { return term.tonesOf(5000); }
};

// The words of an argument text, for comparing with a start's argv.
std::vector<std::string> words(const std::string& argv0, const std::string& text);
// Prints a screen, for failure messages.
std::string dump(const platform::Screen& screen);
