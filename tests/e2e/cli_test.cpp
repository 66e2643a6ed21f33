// The programs' own command-line questions: --help and --version answer on
// standard output with exit code 0, in a directory with none of the files a
// run needs, and leave that directory as it was; a command line that names
// no node is answered with the usage on standard error.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// "v" and the version of the project's build description.
std::string project_version() {
    std::ifstream in(std::string(CASTLE_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch found;
    // The matches in found point into this string, so it has to be a named variable that outlives
    // them.
    std::string whole = text.str();
    // A line such as project(castle VERSION 2.1 gives 2.1 as the first group and v2.1 as the
    // result. A file that cannot be read leaves the text empty and ends in the question mark too.
    if (!std::regex_search(whole, found, std::regex(R"(project\(\w+ VERSION ([0-9.]+))"))) return "?";
    return "v" + found[1].str();
}

// All the runs share one directory, one after another, so a file left by any of them fails the
// emptiness check of that run.
TEST(Cli, HelpAndVersionAnswerBeforeAnyFileIsNeeded) {
    struct Case {
        const char* program;
        const char* argument;
        const char* usage;  // nullptr: the version line alone
    };
    const Case cases[] = {
        {"castle", "--version", nullptr},
        {"castle", "--help", "usage: castle NODE [/switches]"},
        {"castle", "-h", "usage: castle NODE [/switches]"},
        {"install", "--version", nullptr},
        {"install", "--help", "usage: install"},
    };
    const std::string version_line = "The Castle of V.A.S.K. " + project_version() + "\n";
    // Holds the version in the build description to a literal: raising the version there means
    // changing this line as well.
    EXPECT_EQ(version_line, "The Castle of V.A.S.K. v2.1\n");
    fs::path dir = make_temp_directory("cli");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        ChildSession child(built_program(c.program), {c.argument}, dir, Wiring::stdio_socket);
        EXPECT_EQ(child.finish(5000), 0) << child.output() << child.errors();
        if (c.usage == nullptr) {
            EXPECT_EQ(child.output(), version_line);
        } else {
            // rfind with position 0 tries the start only, so a result of 0 means the output begins
            // with the version line; the usage may stand anywhere after it.
            EXPECT_EQ(child.output().rfind(version_line, 0), 0u) << child.output();
            EXPECT_NE(child.output().find(c.usage), std::string::npos) << child.output();
        }
        EXPECT_EQ(child.errors(), "");
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing written, nothing looked for";
    }
    fs::remove_all(dir);
}

TEST(Cli, ACommandLineWithoutANodeIsAnsweredWithTheUsage) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string complaint;
    };
    // 0 and 256 consist of digits and are still refused, so the range is checked and not only the
    // form. In the case with /Z a good number follows, but the first argument decides.
    const Case cases[] = {
        {"no argument", {}, "castle: no node number given\n"},
        {"a switch of another program", {"--verbose"}, "castle: --verbose is no node number\n"},
        {"a switch first", {"/Z", "1"}, "castle: /Z is no node number\n"},
        {"node 0", {"0"}, "castle: 0 is no node number\n"},
        {"past the node numbers", {"256"}, "castle: 256 is no node number\n"},
    };
    fs::path dir = make_temp_directory("cli");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildSession child(built_program("castle"), c.arguments, dir, Wiring::stdio_socket);
        // 64 is EX_USAGE of sysexits.h, which keeps a wrong command line apart from the 2 of a run
        // that lacks CASTLE.CFG.
        EXPECT_EQ(child.finish(5000), 64);
        // The complaint ends its own line, so the newline added here makes an empty line before
        // the usage. Only the beginning is compared; what follows the usage's first line is left
        // open.
        EXPECT_EQ(child.errors().rfind(c.complaint + "\nusage: castle NODE [/switches]\n", 0), 0u) << child.errors();
        EXPECT_EQ(child.output(), "");
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing written";
    }
    fs::remove_all(dir);
}

// 1 passes the command-line check that refuses 0 and 256, so the run goes on to look for
// CASTLE.CFG and ends with 2 and no usage text.
TEST(Cli, ANodeNumberOutsideAHostDirectoryMakesNothing) {
    fs::path dir = make_temp_directory("cli");
    ChildSession child(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    EXPECT_EQ(child.finish(5000), 2);
    // The whole error text is compared, so the directory must be printed in exactly the form the
    // test holds it.
    EXPECT_EQ(child.errors(), "CASTLE.CFG is not in " + dir.string() +
                                  ": this is not a host directory, and nothing was made here (the host game runs the "
                                  "castle in its own directory, where the installer writes CASTLE.CFG)\n"
                                  "Runtime error 2 at CASTLE.CFG\n");
    EXPECT_EQ(child.output(), "");
    EXPECT_TRUE(fs::is_empty(dir)) << "no visitor list made";
    fs::remove_all(dir);
}

}  // namespace
