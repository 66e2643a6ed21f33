// The programs' own command-line questions: --help and --version answer on
// standard output with exit code 0, in a directory with none of the files a
// run needs, and leave that directory as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e_support.h"
#include "tests/harness.h"

namespace fs = std::filesystem;

namespace {

// "v" and the version of the project's build description.
std::string project_version() {
    std::ifstream in(std::string(CASTLE_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch found;
    std::string whole = text.str();
    if (!std::regex_search(whole, found, std::regex(R"(project\(\w+ VERSION ([0-9.]+))"))) return "?";
    return "v" + found[1].str();
}

TEST(Cli, HelpAndVersionAnswerBeforeAnyFileIsNeeded) {
    struct Case {
        const char* program;
        const char* argument;
        const char* usage;  // nullptr: the version line alone
    };
    const Case cases[] = {
        {"castle", "--version", nullptr},
        {"castle", "--help", "usage: castle NODE [/switches]"},
        {"install", "--version", nullptr},
        {"install", "--help", "usage: install"},
    };
    const std::string version_line = "The Castle of V.A.S.K. " + project_version() + "\n";
    EXPECT_EQ(version_line, "The Castle of V.A.S.K. v2.1\n");
    fs::path dir = make_temp_directory("cli");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        ChildSession child(built_program(c.program), {c.argument}, dir, Wiring::stdio_socket);
        EXPECT_EQ(child.finish(5000), 0) << child.output() << child.errors();
        if (c.usage == nullptr) {
            EXPECT_EQ(child.output(), version_line);
        } else {
            EXPECT_EQ(child.output().rfind(version_line, 0), 0u) << child.output();
            EXPECT_NE(child.output().find(c.usage), std::string::npos) << child.output();
        }
        EXPECT_EQ(child.errors(), "");
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing written, nothing looked for";
    }
    fs::remove_all(dir);
}

TEST(Cli, ANodeNumberStillStartsARun) {
    // Without CASTLE.CFG a node number goes on to the run and its error.
    fs::path dir = make_temp_directory("cli");
    ChildSession child(built_program("castle"), {"1"}, dir, Wiring::stdio_socket);
    EXPECT_EQ(child.finish(5000), 2);
    EXPECT_NE(child.errors().find("Runtime error 2 at CASTLE.CFG"), std::string::npos) << child.errors();
    EXPECT_EQ(child.output().find("usage:"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
