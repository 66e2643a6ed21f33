// setup-packages.sh's look at what is installed, run against a stand-in
// dpkg-query that reports the packages in an architecture of the test's
// choosing: only this machine's own build of a library (or an
// architecture-free package) counts as installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

std::string file_contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SetupPackages, OnlyTheNativeArchitecturesBuildCountsAsInstalled) {
    struct Case {
        const char* what;
        const char* reported;  // dpkg-query's lines for every package asked about
        bool all_missing;
    };
    const Case cases[] = {
        {"only the arm64 build, for the cross build", "arm64 install ok installed\n", true},
        {"the native build", "amd64 install ok installed\n", false},
        {"an architecture-free package", "all install ok installed\n", false},
        {"both builds", "arm64 install ok installed\namd64 install ok installed\n", false},
        {"the native build taken off again", "amd64 deinstall ok config-files\n", true},
    };
    fs::path dir = make_temp_directory("setup-packages");
    // This machine is amd64 here, whatever it really is; nothing is installed.
    write_script(dir / "dpkg", "[ \"$1\" = --print-architecture ] && echo amd64\n");
    write_script(dir / "apt-get", "echo apt-get must not run >&2; exit 9\n");
    const std::string script = std::string(CASTLE_SOURCE_DIR) + "/setup-packages.sh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "reported") << c.reported;
        write_script(dir / "dpkg-query", "cat '" + (dir / "reported").string() + "'\n");
        std::string command = "PATH='" + dir.string() + "':\"$PATH\" bash '" + script + "' --check >'" +
                              (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << file_contents(dir / "err");
        std::string missing = file_contents(dir / "out");
        for (const char* package : {"libncurses-dev", "libtelnet-dev", "libvterm-dev", "libgtest-dev", "cmake"}) {
            bool listed = ("\n" + missing).find("\n" + std::string(package) + "\n") != std::string::npos;
            EXPECT_EQ(listed, c.all_missing) << package << " in:\n" << missing;
        }
        EXPECT_EQ(file_contents(dir / "err"), "");
    }
    fs::remove_all(dir);
}

}  // namespace
