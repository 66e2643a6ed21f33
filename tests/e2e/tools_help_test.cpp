// The viewer's and the host stand-in's help: asked for, it is an answer on
// standard output with exit code 0; a wrong command line is an error, the
// usage on standard error with exit code 2.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

TEST(ToolsHelp, HelpIsStandardOutputAndExitZeroAWrongLineIsAnError) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int code;
        bool on_output;  // the usage on standard output, else on standard error
    };
    const Case cases[] = {
        {"castle-spy", {"--help"}, 0, true},        {"castle-spy", {"-h"}, 0, true},
        {"castle-spy", {"--bogus"}, 2, false},      {"node_server", {"--help"}, 0, true},
        {"node_server", {"-h"}, 0, true},           {"node_server", {"--bogus"}, 2, false},
        {"vaskhost", {"--help"}, 0, true},          {"vaskhost", {"bogus"}, 2, false},
    };
    fs::path dir = make_temp_directory("tools-help");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
        ChildSession child(built_program(c.program), c.arguments, dir, Wiring::stdio_socket);
        EXPECT_EQ(child.finish(5000), c.code);
        const std::string& usage = c.on_output ? child.output() : child.errors();
        const std::string& other = c.on_output ? child.errors() : child.output();
        EXPECT_NE(usage.find("usage: "), std::string::npos) << usage;
        EXPECT_EQ(other, "");
        EXPECT_TRUE(fs::is_empty(dir));
    }
    fs::remove_all(dir);
}

}  // namespace
