// Uninstalling killed at any instant: the host's list of add-on modules is
// always whole, either as it was or without the castle's entry, and the
// scratch copies left behind are taken away by the next run.
#include <gtest/gtest.h>

#include "tests/support/crash_injection.h"
#include "tests/support/install_test_support.h"

using namespace install_test;

TEST(InstallCrash, KillDuringUninstallLeavesTheListWhole) {
    CrashTestDirectory directory;
    const std::string path = directory.path.string();
    auto in_dir = [&](const std::string& name) { return path + "/" + name; };
    write_bytes(in_dir("CASTLE.CFG"), path + "/\r\nC:\\CASTLE\\\r\n");
    std::string others_before, others_after;
    for (int i = 0; i < 1500; ++i) {
        std::string entry = "/bbs/doors/module" + std::to_string(i) + " *\r\nModule `2number " + std::to_string(i) + "\r\n";
        (i < 750 ? others_before : others_after) += entry;
    }
    const std::string old_list =
        others_before + "C:\\CASTLE\\CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n" + others_after;
    const std::string new_list = others_before + others_after;
    const std::string list_path = in_dir("3RDPARTY.DAT");
    const std::string script_path = in_dir("script");
    write_bytes(script_path, "U");  // the end of the input ends the run at the final key
    write_bytes(list_path, old_list);

    CrashOperation uninstall;
    uninstall.name = "uninstall";
    uninstall.directories = {path};
    uninstall.start = [&](bool traced) {
        return start_stopped_program(traced, installer_path, {"install"}, path, script_path);
    };
    uninstall.scratch_copies[in_dir("TEMP.DAT")] = list_path;  // the new list, until it is emptied
    uninstall.timed_kills = sanitized_share(150);
    uninstall.seed = 12345;
    expect_whole_after_every_kill(uninstall, 11);
    EXPECT_EQ(read_bytes(list_path), new_list);
    EXPECT_EQ(read_bytes(in_dir("TEMP.DAT")), "");
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".3RDPARTY.DAT.") || name.starts_with(".TEMP.DAT.")) << name;
    }
}
