// The Debian package (./run-package.sh): unpacked into a temporary root, its
// programs run from there, its manual pages render, and a caller plays a
// visit through the shipped systemd units' command.  Skipped when the build
// holds no package.  The manual pages are also held to the README and the
// control-file reader, so the two descriptions never part.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/harness.h"
#include "tests/support/launcher.h"
#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

// Checks the built package as an installed tree, without installing it: dpkg unpacks it into a
// temporary directory, and shell commands run from there have their output captured and searched.
// The Package fixture does the unpacking; tests that need the data of an installed add-on call
// configure_package first, which runs the maintainer script on paths rewritten to that tree. The
// ManualPages tests need no package, as they compare texts from the source directory. The last
// test forks a socket activator and plays a visit as a network caller, each wait held to a
// deadline.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opening truncates, so earlier content is replaced. The stream is a temporary that closes with
// the statement, so the file is complete on return.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The search goes on behind the text just put in. That matters when the new text contains the old:
// "/opt/castle" becomes a longer path that ends in "/opt/castle", and searching from the same
// place would replace it again without end. The text to find must not be empty.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct Ran {
    // The command's own code, 124 when timeout(1) ended it, or -1 when the shell did not exit
    // normally.
    int exit_code;
    std::string output;  // standard output and error together
};

// A shell command, its output captured in a file (bounded by timeout(1)).
Ran run(const std::string& command, const fs::path& scratch) {
    // The same file serves each call with this scratch directory, so the output is read into the
    // result before another command can overwrite it. The command has to begin with a program, not
    // a shell builtin, because timeout is put in front of it.
    fs::path out = scratch / "command.out";
    int status = std::system(("timeout 60 " + command + " >'" + out.string() + "' 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out)};
}

// Looks beside the directory of the built programs and returns the first name that fits, or an
// empty path, which SetUp turns into a skip.
fs::path built_package() {
    fs::path build_dir = fs::path(CASTLE_BIN_DIR).parent_path();
    for (const auto& entry : fs::directory_iterator(build_dir)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("castle-of-vask_") && name.ends_with(".deb")) return entry.path();
    }
    return {};
}

// Each test gets its own unpacked tree, so one may overwrite files there without disturbing the
// next.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
        deb = built_package();
        if (deb.empty()) GTEST_SKIP() << "no package built (./run-package.sh builds it)";
        if (under_emulator()) GTEST_SKIP() << "the package's programs are foreign here";
        dir = make_temp_directory("castle-package");
        root = dir / "root";
        // dpkg -x only extracts the files: it runs no maintainer script and records no
        // installation. That is why the configure step is a method of its own.
        Ran unpacked = run("dpkg -x '" + deb.string() + "' '" + root.string() + "'", dir);
        ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
        addon = root / "opt/castle";
        docs = root / "usr/share/doc/castle-of-vask";
    }
    void TearDown() override {
        std::error_code ignored;
        // A skip leaves SetUp before dir is set, and then there is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    // The maintainer script's configure step, on the unpacked add-on directory.
    void configure_package() {
        fs::path control = dir / "control";
        ASSERT_EQ(run("dpkg-deb -e '" + deb.string() + "' '" + control.string() + "'", dir).exit_code, 0);
        fs::path postinst = dir / "postinst";
        // The script names the installed path. With that path rewritten it works on the temporary
        // tree and leaves an /opt/castle of this machine alone.
        write_text(postinst, replaced(read_text(control / "postinst"), "/opt/castle", addon.string()));
        Ran configured = run("sh '" + postinst.string() + "' configure", dir);
        ASSERT_EQ(configured.exit_code, 0) << configured.output;
    }

    // All the others except deb lie below dir, so removing dir clears them together.
    fs::path deb, dir, root, addon, docs;
};

TEST_F(Package, HoldsTheAddOnDirectoryTheDemoToolsAndNothingElsewhere) {
    for (const char* file : {"castle", "install", "castle-spy", "MONSTER.DAT", "default/CASTLE.ANS",
                             "demo/node_server", "demo/vaskhost", "demo/web/index.html", "demo/web/terminal.js",
                             "demo/web/xterm.js", "demo/web/xterm.css"})
        EXPECT_TRUE(fs::is_regular_file(addon / file)) << file;
    // read_symlink gives the target as stored. A relative one keeps the link good wherever the
    // tree is unpacked.
    EXPECT_EQ(fs::read_symlink(addon / "CASTLE.EXE"), "castle");
    // The sysop's data is made by the maintainer script, never overwritten by an upgrade.
    EXPECT_FALSE(fs::exists(addon / "KNIGHT.DAT"));
    EXPECT_FALSE(fs::exists(addon / "CASTLE.ANS"));
    for (const char* file : {"README.md", "copyright", "vask.socket", "vask@.service", "inetd.conf", "examples/vask-node"})
        EXPECT_TRUE(fs::is_regular_file(docs / file)) << file;
    std::set<std::string> tops;
    for (const auto& entry : fs::directory_iterator(root)) tops.insert(entry.path().filename().string());
    // Comparing whole sets also catches a directory too many, such as an etc or var that slipped
    // into the package.
    EXPECT_EQ(tops, (std::set<std::string>{"opt", "usr"}));
    for (const auto& entry : fs::directory_iterator(root / "usr")) EXPECT_EQ(entry.path().filename(), "share");

    // The first configure finds no data: it makes an empty roll and copies the title screen from
    // the default directory.
    configure_package();
    EXPECT_EQ(fs::file_size(addon / "KNIGHT.DAT"), 0u);
    EXPECT_EQ(read_text(addon / "CASTLE.ANS"), read_text(addon / "default/CASTLE.ANS"));
    // An upgrade's configure keeps the sysop's own title screen and roll.
    write_text(addon / "CASTLE.ANS", "my own title");
    // Ten bytes are enough to tell a kept roll from a new one, whose size would be 0.
    write_text(addon / "KNIGHT.DAT", std::string(10, 'k'));
    configure_package();
    EXPECT_EQ(read_text(addon / "CASTLE.ANS"), "my own title");
    EXPECT_EQ(fs::file_size(addon / "KNIGHT.DAT"), 10u);
}

TEST_F(Package, ProgramsAnswerFromTheUnpackedTree) {
    struct Case {
        const char* command;
        const char* said;
    } cases[] = {
        {"castle --version", "The Castle of V.A.S.K. v2.1"},
        {"install --version", "The Castle of V.A.S.K. v2.1"},
        {"castle-spy --help", "usage: castle-spy"},
        {"demo/node_server --help", "usage: node_server"},
        {"demo/vaskhost --help", "usage: vaskhost make"},
    };
    for (const Case& c : cases) {
        // Only the directory is quoted; the shell joins it to the program's name and still splits
        // off the option behind it.
        Ran ran = run("'" + addon.string() + "'/" + c.command, dir);
        EXPECT_EQ(ran.exit_code, 0) << c.command << ": " << ran.output;
        EXPECT_NE(ran.output.find(c.said), std::string::npos) << c.command << ": " << ran.output;
    }
}

// The demo's vaskhost takes the castle's files from the add-on directory it
// was installed in, not from the tree that built it.
TEST_F(Package, TheDemoHostIsMadeFromTheInstalledFiles) {
    fs::path host = dir / "host", castle_dir = dir / "castle-dir";
    Ran made = run("'" + addon.string() + "'/demo/vaskhost make '" + host.string() + "' '" + castle_dir.string() + "'", dir);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // Here the link holds an absolute path, since the castle directory lies outside the add-on
    // tree. A target in the build tree would fail the comparison.
    EXPECT_EQ(fs::read_symlink(castle_dir / "CASTLE.EXE"), addon / "castle");
    EXPECT_EQ(read_text(castle_dir / "CASTLE.ANS"), read_text(addon / "default/CASTLE.ANS"));
    EXPECT_EQ(read_text(castle_dir / "MONSTER.DAT"), read_text(addon / "MONSTER.DAT"));
}

TEST_F(Package, EveryManualPageRendersWithoutWarnings) {
    std::set<std::string> pages;
    for (const char* section : {"man1", "man8"})
        for (const auto& entry : fs::directory_iterator(root / "usr/share/man" / section)) {
            pages.insert(entry.path().filename().string());
            // Locale and width are fixed so that the result does not depend on who runs the test.
            // With MAN_KEEP_FORMATTING empty, man leaves bold and underline out of captured
            // output, and a heading can be found as plain text. The -l option reads the given file
            // instead of searching the manual path.
            Ran shown = run("env LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l '" +
                                entry.path().string() + "'",
                            dir);
            EXPECT_EQ(shown.exit_code, 0) << entry.path();
            // man can exit with 0 and still have warned, so the text is searched too; run()
            // captures standard error along with the page.
            EXPECT_EQ(shown.output.find("warning:"), std::string::npos) << entry.path() << ": " << shown.output;
            EXPECT_NE(shown.output.find("NAME"), std::string::npos) << entry.path();
        }
    // The exact set also shows that both sections were walked and that no page is missing or new
    // without being listed here.
    EXPECT_EQ(pages, (std::set<std::string>{"castle.1.gz", "castle-node-server.1.gz", "vaskhost.1.gz",
                                            "castle-spy.8.gz", "castle-install.8.gz"}));
}

// A roff or Markdown line as plain words: no font changes, escapes or backticks.
std::string plain_words(std::string text) {
    // Font changes go before \e is turned into a backslash. In the other order, a literal
    // backslash followed by fB would look like a font change and be lost.
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = replaced(text, "\\-", "-");
    text = replaced(text, "\\e", "\\");
    text = replaced(text, "`", "");
    // Runs of white space shrink to one space, and the loop below drops closing spaces and full
    // stops, so a sentence on the page equals a table cell without its stop.
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

// The README's exit-code table: code -> meaning | what to do.
std::map<std::string, std::string> readme_exit_codes(const std::string& readme) {
    std::map<std::string, std::string> codes;
    // Without the heading, find gives npos and substr throws, so a renamed table fails the test
    // and is not read as an empty one.
    std::istringstream lines(readme.substr(readme.find("| code | meaning | what to do |")));
    std::string line;
    // Two lines are passed over: the heading itself and the rule of dashes under it.
    std::getline(lines, line);
    std::getline(lines, line);
    std::regex row(R"(^\| (\d+) \| (.*) \| (.*) \|$)");
    std::smatch m;
    // The first line that is no row ends the table. A row "| 7 | Broken. | Mend it. |" would be
    // kept under "7" as "Broken | Mend it".
    while (std::getline(lines, line) && std::regex_match(line, m, row))
        codes[m[1]] = plain_words(m[2]) + " | " + plain_words(m[3]);
    return codes;
}

// castle(1)'s EXIT STATUS: ".TP / .B code / meaning. / .br / What to do: ...".
std::map<std::string, std::string> page_exit_codes(const std::string& page) {
    std::map<std::string, std::string> codes;
    std::string section = page.substr(page.find(".SH EXIT STATUS"));
    // The + 1 keeps the line break before the next heading, which the pattern needs to match the
    // last item. Another section has to follow this one: with none, npos + 1 is 0 and the section
    // comes out empty.
    section = section.substr(0, section.find("\n.SH", 1) + 1);
    // A dot does not match a line break here, so the meaning and the advice must each stand on one
    // line of the page source.
    std::regex item(R"(\.TP\n\.B (\d+)\n(.*)\n\.br\nWhat to do: (.*)\n)");
    for (std::sregex_iterator it(section.begin(), section.end(), item), end; it != end; ++it)
        codes[(*it)[1]] = plain_words((*it)[2]) + " | " + plain_words((*it)[3]);
    return codes;
}

TEST(ManualPages, TheCastlePagesExitCodesAreTheReadmesTable) {
    std::string readme = read_text(fs::path(CASTLE_SOURCE_DIR) / "README.md");
    std::string page = read_text(fs::path(CASTLE_SOURCE_DIR) / "man/castle.1");
    auto from_readme = readme_exit_codes(readme);
    // Two empty maps would be equal; this makes sure that the table was found and read.
    ASSERT_GE(from_readme.size(), 10u);
    EXPECT_EQ(page_exit_codes(page), from_readme);
}

// Holds three lists against each other: the reader's keywords must be on the page, the README's
// must be known to the reader, and the page may name no others.
TEST(ManualPages, TheCastlePageNamesEveryControlFileKeyword) {
    std::string page = read_text(fs::path(CASTLE_SOURCE_DIR) / "man/castle.1");
    std::string section = page.substr(page.find(".SH CONTROL FILE"));
    // No + 1 as in page_exit_codes: the last item needs no line break after it, and with no
    // further section the rest of the page is taken.
    section = section.substr(0, section.find("\n.SH", 1));
    // The keywords that head the page's items, each word in bold.
    std::set<std::string> on_page;
    std::regex heading(R"(\n\.TP\n\.B ([^\n]*))");
    for (std::sregex_iterator it(section.begin(), section.end(), heading), end; it != end; ++it) {
        std::string words = (*it)[1];
        // The item's line starts in bold, so its first word carries no \fB, and later bold words
        // do. A line "STATUS \fBON\fR" gives STATUS and ON.
        std::regex bold(R"((?:^|\\fB)([A-Z][A-Z0-9]+))");
        for (std::sregex_iterator w(words.begin(), words.end(), bold); w != end; ++w) on_page.insert((*w)[1]);
    }
    // The keywords the reader knows, and the README's.
    std::set<std::string> known = {"PORT1", "PORT4"};
    // The reader's source is searched as text, so the pattern depends on how the comparisons are
    // written. Comparing keywords in another way means changing the pattern too; the size check
    // below notices when too few are found.
    std::string reader = read_text(fs::path(CASTLE_SOURCE_DIR) / "door/control_file.cpp");
    std::regex compared(R"re(keyword == "([A-Z0-9]+)")re");
    for (std::sregex_iterator it(reader.begin(), reader.end(), compared), end; it != end; ++it) known.insert((*it)[1]);
    ASSERT_GE(known.size(), 20u);
    std::string readme = read_text(fs::path(CASTLE_SOURCE_DIR) / "README.md");
    std::size_t from = readme.find("4. Tell the castle about each node's line");
    std::string list = readme.substr(from, readme.find("5. The host game", from) - from);
    // A keyword has three characters or more and ends at a space or a backtick: `SOCKET 3` gives
    // SOCKET, while `NODE1.DAT` gives nothing because a dot follows the word.
    std::regex named(R"(`([A-Z][A-Z0-9]{2,})[ `])");
    std::set<std::string> in_readme;
    for (std::sregex_iterator it(list.begin(), list.end(), named), end; it != end; ++it) in_readme.insert((*it)[1]);
    // The pattern would also take a quoted NODE, which is not meant as a keyword of the reader.
    in_readme.erase("NODE");
    ASSERT_GE(in_readme.size(), 8u);
    for (const std::string& keyword : known) EXPECT_TRUE(on_page.count(keyword)) << keyword << " is not on castle(1)";
    for (const std::string& keyword : in_readme)
        EXPECT_TRUE(known.count(keyword)) << keyword << " is in the README but no keyword of the reader";
    EXPECT_TRUE(on_page.count("AUTO"));
    // AUTO, ON and OFF may stand in bold on the page without being keywords, so they go before the
    // check in the other direction.
    on_page.erase("AUTO");
    on_page.erase("ON");
    on_page.erase("OFF");
    for (const std::string& keyword : on_page) EXPECT_TRUE(known.count(keyword)) << keyword << " is on castle(1) only";
}

// The steady clock does not jump when the system time is set, so deadlines counted from it hold.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Binding to port 0, as the zeroed address asks, makes the kernel pick a free port, and
// getsockname tells which. The socket is closed again so that the activator can bind the port
// itself.
int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The value of `key=` in a unit file.
std::string unit_value(const std::string& unit, const std::string& key) {
    // The line break before the key ties it to the start of a line, so a longer name that ends in
    // the key does not match. The first such line counts, and a missing key gives an empty string.
    std::smatch m;
    if (!std::regex_search(unit, m, std::regex("\n" + key + "=([^\n]*)"))) return "";
    return m[1];
}

// A telnet caller on a loopback port: reads with poll, every wait bounded.
struct Caller {
    // -1 while there is no connection; the destructor closes the socket otherwise.
    int fd = -1;
    // What came in and has not been matched yet: expect() cuts it off behind each text it finds.
    std::string seen;
    ~Caller() {
        if (fd >= 0) ::close(fd);
    }
    bool connect_to(int port, int timeout_ms) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (now_ms() < deadline) {
            // Each try takes a new socket, because the state of one whose connect failed is not
            // specified.
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            ::close(fd);
            fd = -1;
            ::poll(nullptr, 0, 20);  // the listener is not up yet
        }
        return false;
    }
    // Returns false alike when time runs out, when the other side closes and on a read error; what
    // arrived by then stays in seen for the failure message.
    bool expect(const std::string& text, int timeout_ms = 10000) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        while (seen.find(text) == std::string::npos) {
            // The time left is worked out anew on each round, so output that trickles in cannot
            // stretch the wait past the deadline.
            long long left = deadline - now_ms();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        // Dropping the match and all before it makes the next call wait for new text; a prompt
        // that was already answered cannot satisfy it twice.
        seen.erase(0, seen.find(text) + text.size());
        return true;
    }
    void send(const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

TEST_F(Package, AVisitThroughTheSocketUnitsCommand) {
    configure_package();
    // The host directory as the BBS keeps it, its node's line the socket on standard input.
    fs::path host = dir / "vask";
    HostSetup setup;
    setup.host_dir = host;
    // The unpacked add-on directory is the castle's directory too, so the visit's log is read from
    // there when the title does not come.
    setup.castle_dir = addon;
    setup.drop.comm_port = 1;
    setup.control_lines = {"SOCKET"};
    make_host_directory(setup);

    // The shipped units and example, their marked places changed as a sysop would.
    std::string service = read_text(docs / "vask@.service");
    // Unit values and the example script go through the same two replacements, so they agree on
    // where the host and the castle are.
    auto localised = [&](std::string text) {
        return replaced(replaced(text, "/srv/vask", host.string()), "/opt/castle", addon.string());
    };
    fs::path working_dir = localised(unit_value(service, "WorkingDirectory"));
    std::string exec_start = localised(unit_value(service, "ExecStart"));
    EXPECT_EQ(unit_value(service, "StandardInput"), "socket");
    // Accept=yes: one service, and so one castle, per connection.
    ASSERT_EQ(unit_value(read_text(docs / "vask.socket"), "Accept"), "yes");
    EXPECT_EQ(working_dir, host);
    write_text(host / "vask-node", localised(read_text(docs / "examples/vask-node")));
    // The script was written as a plain file and needs the execute bit to be started as a program.
    fs::permissions(host / "vask-node", fs::perms::owner_all);

    int port = free_loopback_port();
    // The child becomes the activator in the unit's working directory. Its --accept and --inetd
    // options start the command once per connection with the socket as standard input and output,
    // as the units do.
    pid_t activator = ::fork();
    ASSERT_GE(activator, 0);
    if (activator == 0) {
        // _exit leaves the child without running the test program's own clean-up a second time.
        if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
        std::string listen = "127.0.0.1:" + std::to_string(port);
        ::execlp("systemd-socket-activate", "systemd-socket-activate", "--accept", "--inetd", "-l", listen.c_str(),
                 exec_start.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stops and reaps the activator on every way out, a failed ASSERT included. It is declared
    // before the caller and so destroyed after it: the caller's connection closes first.
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{activator};

    Caller caller;
    ASSERT_TRUE(caller.connect_to(port, 5000));
    ASSERT_TRUE(caller.expect("The Castle")) << caller.seen << read_text(addon / "CASTLE.LOG");
    caller.send("\r");
    ASSERT_TRUE(caller.expect("Your choice, sire :")) << caller.seen;
    caller.send("L");
    ASSERT_TRUE(caller.expect(" Key to advance ")) << caller.seen;
    caller.send(" ");
    EXPECT_FALSE(caller.expect("never", 10000)) << "the connection ends with the visit";
    EXPECT_NE(read_text(host / "INCASTLE.DAT").find(setup.players[0].real_name), std::string::npos)
        << "the visit was recorded";
    // The lock file is removed by another process and may outlast the connection a little, so the
    // test looks again every 20 ms up to a deadline.
    auto node_free = [&] { return !fs::exists(host / "NODE1.BSY"); };
    long long deadline = now_ms() + scaled_ms(5000);
    while (!node_free() && now_ms() < deadline) ::poll(nullptr, 0, 20);
    EXPECT_TRUE(node_free()) << "the example gives its node back";
}

}  // namespace
