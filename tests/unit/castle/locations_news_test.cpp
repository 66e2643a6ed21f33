// The news log: entries appended whole, a missing file a run-time error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "castle/castle.h"
#include "castle/records/news_log.h"
#include "platform/base/halt.h"
#include "tests/support/harness.h"

namespace {

// Binary mode keeps each \r\n byte for byte, and truncation replaces whatever the file held. The
// stream closes on return, so the text can be read back by the next call.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class LocationsNews : public CastleFixture {};

TEST_F(LocationsNews, SeparatorLine) {
    std::string expected = "`." + std::string(32, ' ') + "`2-`0=`2-`0=`2-`0=`2-";
    EXPECT_EQ(std::string(news_separator_line), expected);
}

TEST_F(LocationsNews, EntriesGoAtTheEndWithLineEnds) {
    // The old text stops without a line end, and the check below expects the new entry right
    // behind it: the append adds no line end of its own first.
    const std::string earlier = "  `0Someone `2did something.\r\nA last line without an end";
    write_text(dir / "LOGNOW.TXT", earlier);
    append_news_entry({"  `0Bob `2failed to defeat his master, `0Halder`2!", news_separator_line});
    EXPECT_EQ(file_text(dir / "LOGNOW.TXT"), earlier + "  `0Bob `2failed to defeat his master, `0Halder`2!\r\n" +
                                                 news_separator_line + "\r\n");
    append_news_entry({"`.  King Forlorn II bids all to travel to his Castle for trading and other",
                       "`.  Warrior-like pursuits!", news_separator_line});
    std::string after = file_text(dir / "LOGNOW.TXT");
    EXPECT_TRUE(after.ends_with(std::string("pursuits!\r\n") + news_separator_line + "\r\n"));
    // One line end from the old text, two from the first entry and three from the second, each
    // counting its separator line.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1 + 2 + 3);
}

TEST_F(LocationsNews, MissingLogIsARunTimeError) {
    std::filesystem::remove(dir / "LOGNOW.TXT");
    try {
        append_news_entry({"a line", news_separator_line});
        FAIL() << "the append went on without the file";
    } catch (const ProgramHalt& halted) {
        EXPECT_EQ(halted.exit_code, dos_file_not_found);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "LOGNOW.TXT"));  // never made by the castle
}

TEST_F(LocationsNews, EntriesOfTwoNodesNeverInterleave) {
    // The log must exist before the fork, since an append to a missing log halts.
    write_text(dir / "LOGNOW.TXT", "");
    constexpr int entries = 200;
    pid_t children[2];
    for (int node = 0; node < 2; ++node) {
        children[node] = ::fork();
        ASSERT_GE(children[node], 0);
        if (children[node] == 0) {
            // The child leaves through _exit, so it never runs the parent's remaining checks or
            // the fixture's clean-up.
            for (int i = 0; i < entries; ++i)
                append_news_entry({"node " + std::to_string(node) + " entry " + std::to_string(i),
                                   std::string(200, 'a' + static_cast<char>(node)), news_separator_line});
            ::_exit(0);
        }
    }
    // Both writers must be done before the log is read, or the line count could fall short.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = file_text(dir / "LOGNOW.TXT");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // 2 nodes, 200 entries each and 3 lines an entry make 1200 lines.
    ASSERT_EQ(lines.size(), 2u * entries * 3);
    int next[2] = {0, 0};
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        // In "node 1 entry 7" the digit of the node stands at index 5.
        int node = lines[i][5] - '0';
        ASSERT_TRUE(node == 0 || node == 1) << lines[i];
        // The nodes may take turns in any order, but each node's own entries must come in the
        // order it wrote them, with the three lines of an entry together.
        EXPECT_EQ(lines[i], "node " + std::to_string(node) + " entry " + std::to_string(next[node]++));
        EXPECT_EQ(lines[i + 1], std::string(200, 'a' + static_cast<char>(node)));
        EXPECT_EQ(lines[i + 2], news_separator_line);
    }
}

}  // namespace
