// The built castle with a caller who types early, presses cursor keys and
// sends a long telnet subnegotiation: over the telnet socket (descriptor 3
// and standard input) and raw standard I/O.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

const std::string iac = "\xFF";
const std::string grounds_prompt = "Your choice, sire :";
const std::string leaving_text = "Heading back to the town";
const std::string weapons_title = "Ye Olde Weapons Shoppe";

struct LineWiring {
    const char* what;
    const char* control;
    Wiring wiring;
    bool telnet;
};
const LineWiring wirings[] = {
    {"SOCKET 3", "SOCKET 3", Wiring::fd3_socket, true},
    {"SOCKET on standard input", "SOCKET", Wiring::stdio_socket, true},
    {"STDIO", "STDIO", Wiring::stdio_socket, false},
};

class KeysEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_directory("keys_e2e"); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::unique_ptr<ChildSession> start(const LineWiring& line) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        HostSetup setup;
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        setup.control_lines = {line.control};
        setup.drop.comm_port = 1;
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        return std::make_unique<ChildSession>(built_program("castle"), std::vector<std::string>{"1"},
                                              setup.host_dir, line.wiring);
    }
    // The caller leaves from the grounds and the run ends well.
    void leave(ChildSession& castle) {
        castle.send("L");
        ASSERT_TRUE(castle.expect(leaving_text)) << castle.output();
        castle.send("\r");
        EXPECT_EQ(castle.finish(), 0);
    }
    fs::path dir;
};

// Keys sent before the door has even started: the first passes the title as
// a key typed after it would, the next is the grounds menu's.
TEST_F(KeysEndToEnd, KeysTypedBeforeTheTitleCount) {
    for (const LineWiring& line : wirings) {
        SCOPED_TRACE(line.what);
        auto castle = start(line);
        castle->send(" L");
        ASSERT_TRUE(castle->expect(leaving_text, 10000)) << castle->output();
        castle->send("\r");
        EXPECT_EQ(castle->finish(), 0);
        EXPECT_EQ(castle->output().find(weapons_title), std::string::npos);
    }
}

// The cursor keys at the grounds menu, some split across packets: the next
// screen after them is still the grounds menu's answer to L.
TEST_F(KeysEndToEnd, CursorKeysOpenNothingAtTheGrounds) {
    for (const LineWiring& line : wirings) {
        SCOPED_TRACE(line.what);
        auto castle = start(line);
        ASSERT_TRUE(castle->expect("\x1b[!", 10000)) << castle->output();
        castle->send("\r");
        ASSERT_TRUE(castle->expect(grounds_prompt, 10000)) << castle->output();
        castle->send("\x1b[A\x1b[B\x1bOC\x1b[1;5D\x1b[3~\x1b[24~\x1bOP\x1b[[A");
        castle->send("\x1b");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        castle->send("[");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        castle->send("A");
        leave(*castle);
        std::string seen = castle->output();
        EXPECT_EQ(seen.find("Armour"), std::string::npos);
        EXPECT_EQ(seen.find(weapons_title), std::string::npos);
        EXPECT_EQ(seen.find("The Castle's Priest"), std::string::npos);
    }
}

// 20 KB of W inside a subnegotiation, then L: the weapons shop never opens.
TEST_F(KeysEndToEnd, ALongSubnegotiationIsNeverKeys) {
    for (const LineWiring& line : wirings) {
        if (!line.telnet) continue;
        SCOPED_TRACE(line.what);
        auto castle = start(line);
        ASSERT_TRUE(castle->expect("\x1b[!", 10000)) << castle->output();
        castle->send("\r");
        ASSERT_TRUE(castle->expect(grounds_prompt, 10000)) << castle->output();
        castle->send(iac + "\xFA\x18" + std::string(20 * 1024, 'W') + iac + "\xF0");
        leave(*castle);
        EXPECT_EQ(castle->output().find(weapons_title), std::string::npos);
    }
}

}  // namespace
