// Each serial driver carries a whole visit of the built program over the
// telnet socket on descriptor 3: the RIP answer, Enter, L, the final key,
// and the visit written to the visitor list.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// What a telnet client answers to the line's offer.
const std::string agreement("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12);

// A file that cannot be opened gives an empty string and no error, so a visitor list that was
// never made shows up as the name not being found.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(SerialSocketVisit, EachDriverCarriesAVisit) {
    struct Case {
        const char* what;
        std::vector<std::string> control;
    };
    const Case cases[] = {
        {"internal UART", {"SOCKET 3"}},
        {"FOSSIL", {"SOCKET 3", "FOSSIL"}},
        {"XFOSSIL", {"SOCKET 3", "XFOSSIL"}},
        {"DigiBoard", {"SOCKET 3", "DIGI"}},
    };
    // Each driver gets a host and castle directory of its own, so a name left in INCASTLE.DAT by
    // the driver before cannot pass for this one's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = make_temp_directory("serial_socket");
        HostSetup setup;
        setup.host_dir = dir / "host";
        setup.castle_dir = dir / "castle";
        setup.control_lines = c.control;
        setup.drop.comm_port = 1;
        make_castle_directory(setup.castle_dir);
        make_host_directory(setup);
        std::string player_file_before = read_text(setup.host_dir / "PLAYER.DAT");

        ChildSession castle(built_program("castle"), {"1"}, setup.host_dir, Wiring::fd3_socket);
        // Each expect holds the next send back until the program has asked, so no key goes out
        // ahead of the prompt it answers.
        ASSERT_TRUE(castle.expect("\x1b[!", 10000)) << castle.output();
        castle.send(agreement);
        castle.send("RIPSCRIP015400");
        ASSERT_TRUE(castle.expect("\x1b[2J", 10000)) << castle.output();
        castle.send("\r");
        ASSERT_TRUE(castle.expect("Your choice, sire :", 10000)) << castle.output();
        castle.send("L");
        ASSERT_TRUE(castle.expect(" Key to advance ", 10000)) << castle.output();
        castle.send("\r");
        EXPECT_EQ(castle.finish(), 0);
        EXPECT_NE(read_text(setup.host_dir / "INCASTLE.DAT").find(setup.players[0].real_name), std::string::npos);
        // The length is compared, not the bytes, since the visit may write the player's record
        // back with other contents; a record added or cut off would still change the size.
        EXPECT_EQ(read_text(setup.host_dir / "PLAYER.DAT").size(), player_file_before.size());
        // With an error code to fill, a failed clean-up does not throw and so cannot fail a visit
        // that passed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

}  // namespace
