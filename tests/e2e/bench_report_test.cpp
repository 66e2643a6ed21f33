// The benchmark report (run-benchmarks.sh) over stand-in benchmarks: small
// scripts that print figure lines and end as a benchmark would.  No real
// benchmark runs here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The body may span several lines: it becomes the whole script after its #!/bin/sh line, so the
// exit code of its last command is the one the benchmark ends with.
struct StandIn {
    const char* name;  // bench_<name>
    const char* body;  // shell commands
};

struct Report {
    // Stays -1 when the shell could not be started or was ended by a signal, a value none of the
    // tests expects.
    int exit_code = -1;
    std::string output;
};

Report run_report(const std::vector<StandIn>& benches) {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "bench_report_XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    for (const StandIn& b : benches) {
        fs::path script = dir / (std::string("bench_") + b.name);
        // The unnamed stream closes at the end of this statement, so the script is completely
        // written before it is run.
        std::ofstream(script) << "#!/bin/sh\n" << b.body << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string command = "BENCH_BIN_DIR=" + dir.string() + " BENCH_TIMEOUT=1 " + CASTLE_SOURCE_DIR +
                          "/run-benchmarks.sh 2>&1";
    Report report;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) report.output.append(buffer, n);
        // pclose gives a wait status, not the exit code itself, hence the WIFEXITED test and
        // WEXITSTATUS.
        int status = ::pclose(out);
        report.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove_all(dir);
    return report;
}

// The table's line for the figure (the line that starts with its name).
std::string row_of(const Report& report, const std::string& figure) {
    // The newline before and the space after keep a name inside another line from matching; a
    // missing row gives an empty string.
    std::size_t at = report.output.find("\n" + figure + " ");
    if (at == std::string::npos) return "";
    // With the newline found at 10 and the next at 50, this takes 39 characters from 11, the row
    // without either newline.
    return report.output.substr(at + 1, report.output.find('\n', at + 1) - at - 1);
}

// The verdict is the row's last column. Without a space find_last_of gives npos, which plus 1 is
// 0, so the whole row comes back.
std::string last_word(const std::string& row) { return row.substr(row.find_last_of(' ') + 1); }

constexpr const char* idle_met = "echo 'figure: CPU while idle at the menu | 0.100 % | goal <= 0.5 % | plain 0.000 %'";

TEST(BenchReport, RowsComeInTheReportsOrderWhateverOrderTheBenchmarksRan) {
    Report report = run_report({
        {"a_other", "echo 'figure: arena deaths | 4.000 % | goal - | plain -'"},
        {"b_latency",
         "echo 'figure: key-to-screen latency, median | 0.400 ms | goal <= 2 ms | plain 0.100 ms'\n"
         "echo 'figure: key-to-screen latency, 99th percentile | 0.900 ms | goal - | plain 0.200 ms'"},
        {"c_scaling", "echo 'figure: start-up growth, 255/10 players | 1.200 x | goal <= 25.5 x | plain -'"},
        {"d_visits", "echo 'figure: visits per second with 32 nodes | 19.000 visits/s | goal >= 10 visits/s | plain -'"},
        {"e_idle", idle_met},
    });
    EXPECT_EQ(report.exit_code, 0) << report.output;
    const char* order[] = {"CPU while idle at the menu", "key-to-screen latency, median",
                           "key-to-screen latency, 99th percentile", "visits per second with 32 nodes",
                           "start-up growth, 255/10 players", "arena deaths"};
    std::size_t previous = 0;
    for (const char* figure : order) {
        std::size_t at = report.output.find("\n" + std::string(figure) + " ");
        // Must stop the test here: npos is the largest size, so it would pass the comparison below
        // and spoil the next one.
        ASSERT_NE(at, std::string::npos) << figure << "\n" << report.output;
        EXPECT_GT(at, previous) << figure << "\n" << report.output;
        previous = at;
    }
    EXPECT_EQ(last_word(row_of(report, "key-to-screen latency, median")), "yes");
    EXPECT_EQ(last_word(row_of(report, "arena deaths")), "-");
    EXPECT_NE(row_of(report, "key-to-screen latency, median").find("0.100 ms"), std::string::npos);
}

TEST(BenchReport, ExitCodeSaysWhetherEveryGoalWasMetAndEverythingMeasured) {
    struct Case {
        const char* what;
        StandIn bench;
        int exit_code;
        const char* said;  // the table's verdict on the stand-in's figure, or a line under the table
    };
    // 10.000 against >= 10 checks that a bound counts as met when just reached. 139 is 128 plus
    // 11, the number of SIGSEGV. With exec the sleep takes over the script's own process, so no
    // shell waits above it.
    const Case cases[] = {
        {"an upper bound passed", {"x", "echo 'figure: writes | 2.000 calls | goal <= 1 | plain 1.000 calls'"}, 2,
         "no"},
        {"a lower bound missed", {"x", "echo 'figure: writes | 9.000 visits/s | goal >= 10 visits/s | plain -'"}, 2,
         "no"},
        {"a lower bound met", {"x", "echo 'figure: writes | 10.000 visits/s | goal >= 10 visits/s | plain -'"}, 0,
         "yes"},
        {"a goal in another unit", {"x", "echo 'figure: writes | 4.000 MB | goal <= 8 kB | plain -'"}, 2, "?"},
        {"a benchmark's own exit code 2", {"x", "echo 'figure: sends | 1.000 calls | goal <= 1 | plain -'; exit 2"},
         2, "bench_x: exit code 2"},
        {"a benchmark that could not measure", {"x", "echo 'could not reach the menu'; exit 1"}, 1,
         "bench_x: could not measure (exit code 1)"},
        {"a benchmark that crashed", {"x", "kill -SEGV $$"}, 1, "bench_x: could not measure (exit code 139)"},
        {"a benchmark past the timeout", {"x", "exec sleep 30"}, 1, "bench_x: could not measure (timed out"},
        {"a benchmark without a figure line", {"x", "echo 'all fine'"}, 1, "bench_x: printed no figure line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = run_report({{"idle", idle_met}, c.bench});
        EXPECT_EQ(report.exit_code, c.exit_code) << report.output;
        // Only the goal cases print a figure named writes, and there the verdict is compared; for
        // the others the row is empty and the text is sought in the whole report.
        std::string row = row_of(report, "writes");
        if (!row.empty()) EXPECT_EQ(last_word(row), c.said) << report.output;
        else EXPECT_NE(report.output.find(c.said), std::string::npos) << report.output;
        // The good benchmark beside it must keep its row and verdict, however the other one ended.
        EXPECT_EQ(last_word(row_of(report, "CPU while idle at the menu")), "yes") << report.output;
    }
}

}  // namespace
