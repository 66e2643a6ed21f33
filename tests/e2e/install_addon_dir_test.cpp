// CMake's install step: one add-on directory with both programs, the data,
// the CASTLE.EXE link, and the sysop's own files kept on a reinstall.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/install_test_support.h"

using namespace install_test;

namespace {

const std::string build_dir = std::string(CASTLE_BIN_DIR) + "/..";

int cmake_install(const std::string& prefix, const std::string& path_variable) {
    std::string command = "env PATH='" + path_variable + "' cmake --install '" + build_dir + "' --prefix '" + prefix +
                          "' >'" + prefix + ".log' 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(InstallAddonDir, InstallStepFillsOneDirectoryAndKeepsTheSysopsFiles) {
    for (const char* built : {"/bin/castle", "/data/CASTLE.ANS", "/data/MONSTER.DAT"})
        if (!exists(build_dir + built)) GTEST_SKIP() << "not built yet: " << built;
    TempDir root;
    const std::string addon = root / "castle";
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ASSERT_EQ(cmake_install(addon, path), 0) << read_bytes(addon + ".log");

    for (const char* name : {"castle", "install"}) {
        struct stat info{};
        ASSERT_EQ(::stat((addon + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(info.st_mode & S_IXUSR) << name;
    }
    EXPECT_EQ(read_bytes(addon + "/MONSTER.DAT"), read_bytes(build_dir + "/data/MONSTER.DAT"));
    EXPECT_EQ(read_bytes(addon + "/CASTLE.ANS"), read_bytes(build_dir + "/data/CASTLE.ANS"));
    ASSERT_TRUE(exists(addon + "/KNIGHT.DAT"));
    EXPECT_EQ(read_bytes(addon + "/KNIGHT.DAT"), "");
    char target[256] = {};
    ASSERT_GT(::readlink((addon + "/CASTLE.EXE").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "castle");

    // A reinstall keeps a filled roll and the sysop's own title screen.
    write_bytes(addon + "/KNIGHT.DAT", std::string(40, 'k'));
    ::unlink((addon + "/CASTLE.ANS").c_str());
    write_bytes(addon + "/castle.ans", "my own title");
    ASSERT_EQ(cmake_install(addon, path), 0) << read_bytes(addon + ".log");
    EXPECT_EQ(read_bytes(addon + "/KNIGHT.DAT"), std::string(40, 'k'));
    EXPECT_EQ(read_bytes(addon + "/castle.ans"), "my own title");
    EXPECT_FALSE(exists(addon + "/CASTLE.ANS"));
    ASSERT_GT(::readlink((addon + "/CASTLE.EXE").c_str(), target, sizeof target - 1), 0);
}

TEST(InstallAddonDir, ADirectoryOnThePathIsRefused) {
    if (!exists(build_dir + "/bin/castle")) GTEST_SKIP() << "castle not built yet";
    TempDir root;
    const std::string addon = root / "bin";
    ::mkdir(addon.c_str(), 0755);
    EXPECT_NE(cmake_install(addon, "/usr/bin:" + addon + ":/bin"), 0);
    EXPECT_NE(read_bytes(addon + ".log").find("is on the PATH"), std::string::npos) << read_bytes(addon + ".log");
    EXPECT_FALSE(exists(addon + "/install"));
}
