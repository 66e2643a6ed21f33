// Keys the caller types while a file is being shown reach the door on every
// kind of line, also when no wait comes between the characters of the file:
// a Ctrl-K stops a title screen of megabytes long before its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tools/host_standin.h"

namespace {

const std::string rip_query = "\x1b[!";
const std::string not_rip(14, 'x');  // a full answer that is not RIP ends the probe at once
const std::string grounds_prompt = "Your choice, sire :";
const std::string ctrl_k = "\x0B";

class LinesKeysDuringOutput : public HostDirectoryFixture {};

TEST_F(LinesKeysDuringOutput, CtrlKStopsALongTitleOnEveryLine) {
    struct Case {
        const char* what;
        const char* control_line;
        Wiring wiring;
    };
    const Case cases[] = {
        {"STDIO", "STDIO", Wiring::stdio_socket},
        {"SOCKET 3", "SOCKET 3", Wiring::fd3_socket},
    };
    std::string title;
    while (title.size() < 4 * 1024 * 1024) title += "\x1b[1;31m\xDB\xDB\xB0\xB1\xB2 Castle walls \r\n";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        setup.control_lines = {c.control_line};
        setup.drop.comm_port = 1;
        make_host_directory(setup);
        std::ofstream(setup.castle_dir / "CASTLE.ANS", std::ios::binary | std::ios::trunc) << title;

        ChildSession castle(built_program("castle"), std::vector<std::string>{"1"}, dir, c.wiring);
        ASSERT_TRUE(castle.expect(rip_query, 10000)) << castle.output().substr(0, 200);
        castle.send(not_rip);
        ASSERT_TRUE(castle.expect("Castle walls", 10000)) << castle.output().substr(0, 200);
        castle.send(ctrl_k);
        castle.send("\r");  // the key after the title
        ASSERT_TRUE(castle.expect(grounds_prompt, 20000));
        // What the line and the sockets held when the key came is all that
        // follows it: a small part of the file.
        std::size_t before_grounds = castle.output().find(grounds_prompt);
        EXPECT_LT(before_grounds, title.size() / 4);
        castle.hang_up();
        EXPECT_EQ(castle.finish(10000), 0);
    }
}

}  // namespace
