// Uninstalling killed at random instants: the host's list of add-on modules
// is always whole, either as it was or without the castle's entry.
#include <gtest/gtest.h>

#include <random>

#include "tests/install_test_support.h"

using namespace install_test;

// Times one complete uninstall, then repeats it in forked children that are killed after a random
// delay, comparing the list byte for byte with its old and new text after each kill. Scratch files
// pile up across the rounds, so the final uninterrupted run can show that it clears them as well
// as removing the entry.
TEST(InstallCrash, KillDuringUninstallLeavesTheListWhole) {
    TempDir dir;
    write_bytes(dir / "CASTLE.CFG", dir.path + "/\r\nC:\\CASTLE\\\r\n");
    std::string others_before, others_after;
    for (int i = 0; i < 1500; ++i) {
        std::string entry = "/bbs/doors/module" + std::to_string(i) + " *\r\nModule `2number " + std::to_string(i) + "\r\n";
        (i < 750 ? others_before : others_after) += entry;
    }
    const std::string old_list =
        others_before + "C:\\CASTLE\\CASTLE.EXE *\r\nJourney to the `4Castle `6of `4V.A.S.K. \r\n" + others_after;
    const std::string new_list = others_before + others_after;
    const std::string list_path = dir / "3RDPARTY.DAT";
    const std::string script_path = dir / "script";
    write_bytes(script_path, "U");  // the end of the input ends the run at the final key

    // How long an uninterrupted run takes, to spread the kills over it.
    write_bytes(list_path, old_list);
    long long started = now_ms();
    RunResult whole = run_scripted(dir.path, "U");
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    ASSERT_EQ(read_bytes(list_path), new_list);
    // A run shorter than the clock's millisecond step would measure as 0, so the floor keeps the
    // range of delays from being empty.
    long long run_us = std::max(1000LL, (now_ms() - started) * 1000);

    std::mt19937 random(12345);
    // The range runs a quarter past the measured time: for a 40 ms run, delays go from 0 to 50 ms,
    // so some kills can fall after the work is done.
    std::uniform_int_distribution<long long> instant(0, run_us + run_us / 4);
    int rounds = 0, old_seen = 0, new_seen = 0;
    long long deadline = now_ms() + scaled_ms(3000);
    while (rounds < 150 && now_ms() < deadline) {
        ++rounds;
        // An earlier round may have finished the removal, so each one starts again from the full
        // list.
        write_bytes(list_path, old_list);
        pid_t child = ::fork();
        if (child == 0) {
            int in = ::open(script_path.c_str(), O_RDONLY);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(in, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
            exec_program(installer_path);
            ::_exit(127);
        }
        // A failed fork gives -1, and kill with -1 would signal every process this user may
        // signal, so the test must stop here.
        ASSERT_GT(child, 0);
        long long wait_us = instant(random);
        // Nanoseconds must stay below one second: 1250000 us becomes 1 s and 250000000 ns.
        timespec pause{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        // The child has been reaped by now, so it can no longer change the list while it is read.
        std::string left = read_bytes(list_path);
        ASSERT_TRUE(left == old_list || left == new_list)
            << "round " << rounds << " after " << wait_us << " us: " << left.size() << " bytes";
        (left == old_list ? old_seen : new_seen)++;
    }
    // What the killed runs left behind is taken away by the next whole run.
    auto litter = [&] {
        int count = 0;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir.path)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(".3RDPARTY.DAT.") || name.starts_with(".TEMP.DAT.")) ++count;
        }
        return count;
    };
    // Recorded without a check, since the count depends on where the kills landed.
    RecordProperty("scratch_left", litter());
    write_bytes(list_path, old_list);
    RunResult after = run_scripted(dir.path, "U");
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(read_bytes(list_path), new_list);
    EXPECT_EQ(litter(), 0);
    RecordProperty("rounds", rounds);
    RecordProperty("old_seen", old_seen);
    RecordProperty("new_seen", new_seen);
    EXPECT_GT(rounds, 10);
}
