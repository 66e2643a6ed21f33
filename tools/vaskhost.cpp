// vaskhost: the host game's stand-in on the command line.
//
//   vaskhost make HOST_DIR CASTLE_DIR [options]   lay out a host and a castle directory
//   vaskhost player PLAYER.DAT [INDEX]            print player records
//   vaskhost news LOGNOW.TXT                      print the news
//
// Bad arguments give a message and exit code 2; a file that cannot be read
// or written, or a file make would replace without --overwrite, gives a
// message and exit code 1.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host_standin.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* usage_text =
    "usage: vaskhost make HOST_DIR CASTLE_DIR [--node N] [--player I] [--graphics G]\n"
    "                     [--minutes M] [--port P] [--rate R] [--locked R]\n"
    "                     [--control LINE]... [--players K] [--installed] [--overwrite]\n"
    "       vaskhost player PLAYER.DAT [INDEX]\n"
    "       vaskhost news LOGNOW.TXT\n"
    "\n"
    "make     writes PLAYER.DAT, INFO.<node>, CASTLE.CFG, LOGNOW.TXT, INCASTLE.DAT,\n"
    "         3RDPARTY.DAT (and NODE<node>.DAT from the --control lines, when any)\n"
    "         into HOST_DIR, and CASTLE.ANS, MONSTER.DAT, KNIGHT.DAT and CASTLE.EXE\n"
    "         into CASTLE_DIR.  --players K adds made-up players until K are not\n"
    "         empty slots.  Defaults: node 1, player 0, graphics 3, 60 minutes,\n"
    "         port 0 (local), rate 38400, locked 0.\n"
    "         3RDPARTY.DAT holds two other modules, as before the castle is\n"
    "         installed (run the installer's I in HOST_DIR to add it); with\n"
    "         --installed it lists the castle between them, as after install.\n"
    "         Files of these names already in either directory are not\n"
    "         replaced (exit code 1) unless --overwrite is given.\n"
    "player   prints every record, or the one numbered INDEX (from 0).\n"
    "news     prints the news lines, colour codes as they stand.\n";

// Not derived from std::exception, so main can tell a wrong command line from a failure while
// working.
struct BadArguments {
    std::string message;
};

// [[noreturn]] tells the compiler that control does not continue past a call, so callers need no
// return after it.
[[noreturn]] void bad(const std::string& message) { throw BadArguments{message}; }

// from_chars reports overflow through error and skips neither blanks nor a plus sign, so " 5" and
// "+5" are refused. The test on stop refuses trailing text: "12x" parses as 12 but stops at the x.
// Both bounds are themselves allowed.
long parse_number(std::string_view what, std::string_view text, long lowest, long highest) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < lowest || value > highest)
        bad(std::string(what) + " must be a whole number from " + std::to_string(lowest) + " to " +
            std::to_string(highest) + ", not \"" + std::string(text) + "\"");
    return value;
}

// Options and directories may come in any order: one pass sorts them, and the checks that need the
// whole list follow it.
int run_make(const std::vector<std::string_view>& args) {
    // Counts options too, so this is only a first check: "make --overwrite host" passes here and
    // fails at the directory count below.
    if (args.size() < 2) bad("make needs HOST_DIR and CASTLE_DIR");
    HostSetup setup;
    std::vector<std::string_view> directories;
    int players_wanted = 0;
    bool overwrite = false;
    setup.castle_listed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A single dash does not make an option: "-x" is taken as a directory name.
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            directories.push_back(arg);
            continue;
        }
        // The two flags are handled before the value check because they take no value and may
        // stand last.
        if (arg == "--overwrite") {
            overwrite = true;
            continue;
        }
        if (arg == "--installed") {
            setup.castle_listed = true;
            continue;
        }
        // The next word is taken as the value whatever it looks like, so "--control --node" stores
        // "--node" as a control line. A repeated option keeps its last value, while --control
        // lines add up in order.
        if (i + 1 >= args.size()) bad(std::string(arg) + " needs a value");
        std::string_view value = args[++i];
        if (arg == "--node")
            setup.node = static_cast<int>(parse_number("--node", value, 0, 255));
        else if (arg == "--player")
            setup.drop.player_index = static_cast<int>(parse_number("--player", value, -32768, 32767));
        else if (arg == "--graphics")
            setup.drop.graphics_mode = static_cast<int>(parse_number("--graphics", value, 0, 255));
        else if (arg == "--minutes")
            setup.drop.minutes = static_cast<int>(parse_number("--minutes", value, -32768, 32767));
        else if (arg == "--port")
            setup.drop.comm_port = static_cast<int>(parse_number("--port", value, 0, 255));
        else if (arg == "--rate")
            setup.drop.line_rate = parse_number("--rate", value, 0, 2147483647);
        else if (arg == "--locked")
            setup.drop.locked_rate = parse_number("--locked", value, 0, 2147483647);
        else if (arg == "--control")
            setup.control_lines.emplace_back(value);
        else if (arg == "--players")
            players_wanted = static_cast<int>(parse_number("--players", value, 0, 32767));
        else
            bad("unknown option " + std::string(arg));
    }
    if (directories.size() != 2)
        bad("make needs exactly two directories, HOST_DIR and CASTLE_DIR (got " +
            std::to_string(directories.size()) + ")");
    // An empty argument is shorter than two characters, so the loop files it as a directory and it
    // has to be caught here.
    if (directories[0].empty() || directories[1].empty()) bad("a directory name is empty");
    setup.host_dir = std::string(directories[0]);
    setup.castle_dir = std::string(directories[1]);
    setup.players = pad_players(demo_players(), players_wanted);

    // The drop file's names follow the caller's record when there is one.
    int index = setup.drop.player_index;
    // The sign is tested first because --player accepts negatives, and -1 cast to size_t would
    // become a huge index.
    if (index >= 0 && index < static_cast<int>(setup.players.size())) {
        std::string real_name = setup.players[static_cast<std::size_t>(index)].real_name;
        // Splits at the first blank: "Ann Lee Roe" gives "Ann" and "Lee Roe". With no blank, find
        // returns npos, substr takes the whole name and the last name is empty.
        std::size_t blank = real_name.find(' ');
        setup.drop.first_name = real_name.substr(0, blank);
        setup.drop.last_name = blank == std::string::npos ? "" : real_name.substr(blank + 1);
    } else {
        // Only a note: the run goes on, so a drop file can be made for an index without a record.
        std::fprintf(stderr, "vaskhost: note: player %d is beyond the %zu records of PLAYER.DAT\n",
                     index, setup.players.size());
    }

    // A real host or add-on directory would lose its players, its title
    // screen and its roll of knights: nothing is written unless told so.
    std::vector<fs::path> present = files_make_would_replace(setup);
    // Must stay ahead of both make calls below, so that a refusal leaves the two directories as
    // they were.
    if (!present.empty() && !overwrite) {
        std::string names;
        for (const fs::path& file : present) names += "\n  " + file.string();
        // A runtime_error rather than bad(), since the arguments were well formed: exit code 1,
        // without the usage text.
        throw std::runtime_error("these files are there already and make would replace them:" + names +
                                 "\ngive --overwrite to replace them, or name directories of their own");
    }
    make_host_directory(setup);
    make_castle_directory(setup.castle_dir);
    std::printf("host directory %s: %zu records in PLAYER.DAT, node %d\ncastle directory %s\n",
                setup.host_dir.string().c_str(), setup.players.size(), setup.node,
                setup.castle_dir.string().c_str());
    return 0;
}

int run_player(const std::vector<std::string_view>& args) {
    if (args.empty() || args.size() > 2) bad("player needs PLAYER.DAT and at most one INDEX");
    // -1 stands for "every record"; the lower bound of 0 keeps a typed INDEX from colliding with
    // it.
    long wanted = args.size() == 2 ? parse_number("INDEX", args[1], 0, 32767) : -1;
    std::vector<PlayerRecord> players = read_player_file(std::string(args[0]));
    // The cast keeps the comparison signed, so -1 passes. With 5 records, INDEX 4 is the last
    // accepted and 5 is refused. The range is known only after reading, yet this still counts as a
    // bad argument.
    if (wanted >= static_cast<long>(players.size()))
        bad("record " + std::to_string(wanted) + " is beyond the " + std::to_string(players.size()) +
            " records of " + std::string(args[0]));
    for (std::size_t k = 0; k < players.size(); ++k) {
        if (wanted >= 0 && static_cast<long>(k) != wanted) continue;
        std::printf("record %zu: %s", k, describe_player(players[k]).c_str());
    }
    // Reached only without an INDEX, as any INDEX into an empty file has been refused above.
    if (players.empty()) std::printf("%s holds no records\n", std::string(args[0]).c_str());
    return 0;
}

int run_news(const std::vector<std::string_view>& args) {
    if (args.size() != 1) bad("news needs exactly one file, LOGNOW.TXT");
    // fputs rather than printf, so a percent sign in the news is printed as it stands.
    std::fputs(describe_news(std::string(args[0])).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lasts as long as the program, so they can be passed on
    // without copying the text.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.empty()) bad("no command given");
        std::string_view command = args[0];
        // Drops the command word, so args[0] in each run_ function is its first operand.
        std::vector<std::string_view> rest(args.begin() + 1, args.end());
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (command == "make") return run_make(rest);
        if (command == "player") return run_player(rest);
        if (command == "news") return run_news(rest);
        // Thrown inside the try block, so an unknown command ends in the handler just below.
        bad("unknown command \"" + std::string(command) + "\"");
    } catch (const BadArguments& error) {
        std::fprintf(stderr, "vaskhost: %s\n\n%s", error.message.c_str(), usage_text);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vaskhost: %s\n", error.what());
        return 1;
    }
}
