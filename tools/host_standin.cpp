// The host game's stand-in: the files the host game leaves for a visit, the
// add-on's own directory, and readable forms of players and news.
//
// Every file is written whole through a scratch copy renamed over the old
// one, in the DOS text form the host game uses (lines end in CR LF).  Errors
// are thrown as std::runtime_error naming the file, so a tool can report them
// and a test can show them.
#include "tools/host_standin.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/files/dos_file.h"

#ifndef CASTLE_DATA_DIR
// The directory make_castle_directory copies CASTLE.ANS and MONSTER.DAT from. This fallback is
// relative to the current directory, so without a definition from the build the tools must be
// started where "data" can be found.
#define CASTLE_DATA_DIR "data"
#endif
#ifndef CASTLE_BIN_DIR
// The directory holding the built program named castle, which CASTLE.EXE is linked to. The same
// condition on the current directory applies.
#define CASTLE_BIN_DIR "bin"
#endif

namespace fs = std::filesystem;

namespace {

// What a player of each level has, from the host game's own tables.  The
// strength and defense are the player's own, before the gear adds to them:
// a new player's 10 and 1 with the gains of the masters of the levels below.
struct LevelRow {
    int level;
    std::int16_t hit_max;
    std::int16_t own_strength;
    std::int16_t own_defense;
    std::int16_t charm;
    std::int32_t experience;
    std::int32_t gold;
    std::int32_t bank;
    std::int16_t gems;
};
constexpr LevelRow level_table[] = {
    {1, 20, 10, 1, 1, 120, 500, 200, 5},
    {2, 35, 16, 4, 2, 700, 1200, 1500, 6},
    {3, 60, 24, 8, 3, 2100, 3000, 5000, 8},
    {4, 95, 36, 14, 4, 6000, 8000, 12000, 9},
    {5, 145, 50, 26, 5, 14000, 18000, 30000, 10},
    {6, 210, 74, 44, 7, 35000, 40000, 60000, 12},
    {7, 300, 116, 70, 8, 90000, 90000, 150000, 14},
    {8, 430, 176, 112, 10, 250000, 200000, 400000, 17},
    {9, 600, 266, 184, 12, 700000, 500000, 1500000, 20},
    {10, 850, 398, 280, 14, 2000000, 1500000, 4000000, 25},
    {11, 1300, 578, 424, 17, 8000000, 6000000, 15000000, 32},
    {12, 2000, 818, 611, 20, 30000000, 20000000, 50000000, 40},
};

// The gear a player of level L has bought: weapon L and armour L of the
// castle's shops, the items priced for that level, each adding its bonus to
// strength or defense as the shops' purchase does.  A player whose gear lags
// one to three levels behind dies in two to six times as many arena fights
// (bench_arena_balance), which a newcomer meeting the demo takes for a
// broken arena.
struct GearRow {
    const char* weapon_name;
    std::int16_t strength_bonus;
    const char* armour_name;
    std::int16_t defense_bonus;
};
constexpr GearRow gear_table[] = {
    {"Club", 6, "Bracer", 2},
    {"Dirk", 12, "Heavy Bracer", 6},
    {"Stilleto", 24, "Chain Shirt", 12},
    {"Katana", 36, "Scale Mail", 18},
    {"Morning Star", 48, "Banded Mail", 29},
    {"Nightblade", 72, "Steel Mail", 42},
    {"Bardiche", 96, "Tower Plate", 60},
    {"Hell's Fury", 144, "Armour of Life", 90},
    {"Violet's Kiss", 216, "Silver Plate", 120},
    {"Dragonsbane", 300, "Diamond Plate", 180},
    {"Silver Scimitar", 420, "Ichor Armour", 270},
    {"Titanslayer", 600, "Kevlar Armour", 360},
};
static_assert(std::size(gear_table) == std::size(level_table));

// The players the demo host directory starts with.
struct DemoRow {
    // May hold colour codes, a backquote and one more character. A name that is just "X" without
    // its codes marks an empty slot.
    const char* name;
    const char* real_name;
    int level;
    std::uint8_t sex;
    std::uint8_t on_now;
    // 1 is death knight, 2 mystical and 3 thieving; 0 is used for the empty slot and makes
    // demo_players clear its belongings.
    std::uint8_t skill_class;
};
// The order is the order of records in the player file. The first row is the demo's caller, whose
// hit points demo_players lowers.
constexpr DemoRow demo_table[] = {
    {"Tamsin Reedfoot", "Ada Thornbury", 1, 0, 1, 1},
    {"`2Garrow", "Piet Lammerding", 3, 0, 0, 2},
    {"X", "", 1, 0, 0, 0},
    {"Mirelle Ashcombe", "Jo Farrant", 6, 5, 0, 3},
    {"`4Dun`6mor", "Hal Orrin", 9, 0, 1, 1},
    {"Quill Harrowgate", "Sunniva Dale", 12, 5, 0, 2},
};

// Names for the players added when a file is padded to many players.
constexpr const char* pad_first[] = {"Ash", "Brun", "Cade", "Dorra", "Eldin", "Fenna", "Gorm",
                                     "Hesk", "Ilse", "Jory", "Kell", "Lusk", "Mabry", "Nell",
                                     "Osk", "Perrin"};
// Sixteen first and sixteen second names give 256 different pairs before pad_players has to add a
// number.
constexpr const char* pad_second[] = {"Fen", "Holt", "Marr", "Stone", "Wick", "Vale", "Crag",
                                      "Moss", "Rook", "Thorn", "Brook", "Ridge", "Gale", "Ferry",
                                      "Down", "Hollow"};

constexpr const char* news_lines[] = {
    "`.  `0Garrow `2was seen arguing with a goat over a turnip.",
    "`.                                `2-`0=`2-`0=`2-`0=`2-",
    "`.  `0Mirelle Ashcombe `2came back from the moor with a sack of bog iron.",
    "`.                                `2-`0=`2-`0=`2-`0=`2-",
    "`.  `%The town crier`2: the mill bridge is open again, mind the toll.",
    "`.                                `2-`0=`2-`0=`2-`0=`2-",
};

// The host's list of add-ons: another module before and after the castle.
constexpr const char* other_module_before[] = {"C:\\DOORS\\MILLPOND\\MILLPOND.EXE *",
                                                "Cast a line at the `2Mill `0Pond "};
// An entry in the list is two lines, the command and then its menu text, so lines must be added in
// pairs.
constexpr const char* other_module_after[] = {"C:\\DOORS\\FLAGON\\BONES.EXE *",
                                               "Roll bones at the `6Crooked `4Flagon "};

void write_whole_file(const fs::path& file, std::string_view bytes) {
    int error = 0;
    if (!try_rewrite_file(file.string(), bytes, error))
        throw std::runtime_error("cannot write " + file.string() + " (DOS error " + std::to_string(error) + ")");
}

std::string read_whole_file(const fs::path& file) {
    std::string bytes;
    int error = 0;
    if (!try_read_file(file.string(), bytes, error))
        throw std::runtime_error("cannot read " + file.string() + " (DOS error " + std::to_string(error) + ")");
    return bytes;
}

std::string dos_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += dos_line(line);
    return text;
}

// A directory as the castle's files name it: absolute, ending in '/'.
std::string directory_line(const fs::path& directory) {
    // The path is made absolute and "." and ".." are worked out on the text alone, so the
    // directory need not exist yet. From /srv, "demo/../castle" becomes "/srv/castle/".
    std::string text = fs::absolute(directory).lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// Missing parents are created too, and a directory that is already there is no error.
void make_directory(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw std::runtime_error("cannot create " + directory.string() + ": " + error.message());
}

// Levels outside the table are pulled to its nearest end: 0 gives the row for 1, and 40 the row
// for 12.
const LevelRow& row_for_level(int level) {
    if (level < 1) level = 1;
    if (level > 12) level = 12;
    return level_table[level - 1];
}

// Compares the name without its colour codes, so "`4X" is empty as well. A backquote at the very
// end is dropped, and the extra step past the end just stops the loop.
bool is_empty_slot(const std::string& name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '`')
            ++i;
        else
            plain.push_back(name[i]);
    }
    return plain == "X";
}

// Texts shown with every byte outside printable ASCII as \xNN, so that odd
// bytes in a file neither vanish nor upset the terminal.
std::string printable(std::string_view text) {
    std::string shown;
    // Taken as unsigned, since a byte above 127 could otherwise be negative and print as a long
    // string of F digits. Byte 0x82 is shown as \x82.
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            shown.push_back(static_cast<char>(c));
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        }
    }
    return shown;
}

}  // namespace

PlayerRecord make_player(const std::string& name, const std::string& real_name, int level) {
    const LevelRow& row = row_for_level(level);
    const GearRow& gear = gear_table[row.level - 1];
    PlayerRecord r;
    // Bytes the castle does not name get a pattern of their own, so tests can
    // see that they are carried through a visit unchanged.
    for (std::size_t i = 0; i < r.raw.size(); ++i) r.raw[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13));
    r.name = name;
    r.real_name = real_name;
    r.hit_max = row.hit_max;
    r.hit_points = row.hit_max;
    r.weapon_number = static_cast<std::int16_t>(row.level);
    r.weapon_name = gear.weapon_name;
    r.seen_master = 0;
    r.forest_fights = 15;
    r.player_fights = 3;
    r.gold = row.gold;
    r.bank = row.bank;
    r.defense = static_cast<std::int16_t>(row.own_defense + gear.defense_bonus);
    r.strength = static_cast<std::int16_t>(row.own_strength + gear.strength_bonus);
    r.charm = row.charm;
    r.level = static_cast<std::int16_t>(row.level);
    r.armour_name = gear.armour_name;
    r.armour_number = static_cast<std::int16_t>(row.level);
    r.dead = 0;
    r.gems = row.gems;
    r.experience = row.experience;
    r.sex = 0;
    r.on_now = 0;
    r.skill_class = 1;
    r.horse = 0;
    r.points_death_knight = static_cast<std::uint8_t>(row.level);
    r.points_mystical = 0;
    r.points_thieving = 0;
    r.skill_uses_death_knight = static_cast<std::int8_t>(1 + row.level / 4);
    r.skill_uses_mystical = 0;
    r.skill_uses_thieving = 0;
    encode_player(r, r.raw);
    return r;
}

std::vector<PlayerRecord> demo_players() {
    std::vector<PlayerRecord> players;
    for (const DemoRow& row : demo_table) {
        PlayerRecord r = make_player(row.name, row.real_name, row.level);
        r.sex = row.sex;
        r.on_now = row.on_now;
        r.skill_class = row.skill_class;
        // make_player put all points and uses under death knight, so all three skills are set anew
        // here. At most one of them gets a value, and class 0 gets none.
        r.points_death_knight = row.skill_class == 1 ? static_cast<std::uint8_t>(row.level) : 0;
        r.points_mystical = row.skill_class == 2 ? static_cast<std::uint8_t>(row.level) : 0;
        r.points_thieving = row.skill_class == 3 ? static_cast<std::uint8_t>(row.level) : 0;
        auto uses = static_cast<std::int8_t>(1 + row.level / 4);
        r.skill_uses_death_knight = row.skill_class == 1 ? uses : 0;
        r.skill_uses_mystical = row.skill_class == 2 ? uses : 0;
        r.skill_uses_thieving = row.skill_class == 3 ? uses : 0;
        if (row.skill_class == 0) {  // the empty slot: a level-1 husk with nothing
            r.gold = 0;
            r.bank = 0;
            r.gems = 0;
            r.experience = 0;
            r.weapon_number = 0;
            r.weapon_name = "";
            r.armour_number = 0;
            r.armour_name = "";
        }
        if (row.level == 9) r.horse = 1;
        encode_player(r, r.raw);
        players.push_back(r);
    }
    // The caller of the demo: a little hurt, so the priest has work.
    players[0].hit_points = 12;
    // The loop had already encoded this player with the full 20 hit points, so the raw bytes need
    // the new 12 as well.
    encode_player(players[0], players[0].raw);
    return players;
}

// Adds players at the end until count of them are not empty slots. Those already there keep their
// places, empty slots are not filled, and a list with enough players comes back unchanged.
std::vector<PlayerRecord> pad_players(std::vector<PlayerRecord> players, int count) {
    int present = 0;
    for (const PlayerRecord& r : players)
        if (!is_empty_slot(r.name)) ++present;
    constexpr std::size_t firsts = std::size(pad_first), seconds = std::size(pad_second);
    // k numbers the added players and picks their names and levels, while present counts towards
    // the target. They differ by however many real players there were at the start.
    for (std::size_t k = 0; present < count; ++k, ++present) {
        // The first name changes every time and the second after each sixteen: k = 17 gives "Brun
        // Holt".
        std::string name = std::string(pad_first[k % firsts]) + " " + pad_second[(k / firsts) % seconds];
        // From k = 256 the pairs repeat, so a number keeps them apart: "Ash Fen 2" is the first.
        if (k >= firsts * seconds) name += " " + std::to_string(k / (firsts * seconds) + 1);
        // Numbered by place in the whole list, counting from 1 and including the empty slots.
        std::string real_name = "Caller " + std::to_string(players.size() + 1);
        players.push_back(make_player(name, real_name, static_cast<int>(k % 12) + 1));
    }
    return players;
}

// Records of one fixed size follow each other with no header, so player k starts at k times that
// size. The file is put together in memory and written in one go.
void write_player_file(const fs::path& file, const std::vector<PlayerRecord>& players) {
    std::string bytes(players.size() * player_record_size, '\0');
    for (std::size_t k = 0; k < players.size(); ++k) {
        std::array<std::uint8_t, player_record_size> record{};
        encode_player(players[k], record);
        std::copy(record.begin(), record.end(), bytes.begin() + static_cast<long>(k * player_record_size));
    }
    write_whole_file(file, bytes);
}

std::vector<PlayerRecord> read_player_file(const fs::path& file) {
    std::string bytes = read_whole_file(file);
    std::vector<PlayerRecord> players;
    // Stops when less than a full record is left, so odd bytes at the end are ignored and an empty
    // file gives no players.
    for (std::size_t at = 0; at + player_record_size <= bytes.size(); at += player_record_size) {
        std::array<std::uint8_t, player_record_size> record{};
        std::copy_n(bytes.begin() + static_cast<long>(at), player_record_size, record.begin());
        players.push_back(decode_player(record));
    }
    return players;
}

// The lines carry no labels: a value is known only by its place among the fourteen. Nothing may be
// left out or moved, and an empty name still needs its line.
void write_drop_file(const fs::path& file, const DropFile& drop) {
    write_whole_file(file, dos_text({
        std::to_string(drop.player_index),
        std::to_string(drop.graphics_mode),
        "VASKMIRE",
        "Demo node of the Vaskmire BBS",
        std::to_string(drop.minutes),
        drop.status_name,
        drop.first_name,
        drop.last_name,
        std::to_string(drop.comm_port),
        std::to_string(drop.line_rate),
        std::to_string(drop.locked_rate),
        "0",
        "0",
        "0",
    }));
}

std::string castle_command_line(const fs::path& castle_dir) {
    return directory_line(castle_dir) + "CASTLE.EXE *";
}

// Creates the directory first, as the writes below need it, then replaces its files without
// asking. files_make_would_replace tells beforehand which ones are at stake. The castle's
// directory is only named here; make_castle_directory fills it.
void make_host_directory(const HostSetup& setup) {
    make_directory(setup.host_dir);
    const fs::path& host = setup.host_dir;
    write_player_file(host / "PLAYER.DAT", setup.players);
    write_drop_file(host / ("INFO." + std::to_string(setup.node)), setup.drop);
    // Without control lines no file is written, and one already there stays as it is.
    if (!setup.control_lines.empty())
        write_whole_file(host / ("NODE" + std::to_string(setup.node) + ".DAT"), dos_text(setup.control_lines));
    // The host's directory comes first and the castle's second; the two lines have nothing else to
    // tell them apart.
    write_whole_file(host / "CASTLE.CFG", dos_text({directory_line(host), directory_line(setup.castle_dir)}));
    std::vector<std::string> news(std::begin(news_lines), std::end(news_lines));
    write_whole_file(host / "LOGNOW.TXT", dos_text(news));
    write_whole_file(host / "INCASTLE.DAT", dos_text({past_date_stamp}));
    std::vector<std::string> modules{other_module_before[0], other_module_before[1]};
    // The castle's pair of lines goes between the two other modules. When it is not listed, their
    // four lines stand alone.
    if (setup.castle_listed) {
        modules.push_back(castle_command_line(setup.castle_dir));
        modules.push_back(castle_menu_text);
    }
    modules.push_back(other_module_after[0]);
    modules.push_back(other_module_after[1]);
    write_whole_file(host / "3RDPARTY.DAT", dos_text(modules));
}

// Lists what make_host_directory and make_castle_directory would write and keeps the names that
// exist now. The names are repeated here by hand, so a file added to either function must be added
// here too.
std::vector<fs::path> files_make_would_replace(const HostSetup& setup) {
    std::vector<fs::path> wanted;
    // "INFO." and "NODE" are only beginnings, finished below with the node's number: node 3 gives
    // INFO.3 and NODE3.DAT.
    for (std::string name : {"PLAYER.DAT", "INFO.", "NODE", "CASTLE.CFG", "LOGNOW.TXT", "INCASTLE.DAT", "3RDPARTY.DAT"}) {
        if (name == "INFO.") name += std::to_string(setup.node);
        if (name == "NODE") {
            if (setup.control_lines.empty()) continue;
            name += std::to_string(setup.node) + ".DAT";
        }
        wanted.push_back(setup.host_dir / name);
    }
    for (const char* name : {"CASTLE.ANS", "MONSTER.DAT", "KNIGHT.DAT", "CASTLE.EXE"})
        wanted.push_back(setup.castle_dir / name);
    std::vector<fs::path> present;
    for (const fs::path& file : wanted) {
        // The error is not looked at: a file whose status cannot be read counts as absent for the
        // first test, and the lookup by DOS name gets its turn.
        std::error_code error;
        // A dangling CASTLE.EXE link counts: it would be replaced too.
        if (fs::exists(fs::symlink_status(file, error)))
            present.push_back(file);
        else if (dos_file_exists(file.string()))
            present.push_back(resolve_dos_path(file.string()));  // as it is spelled on disk
    }
    return present;
}

namespace {

// Where the castle's own files come from: the add-on directory this program
// was installed in (it runs from its demo/ folder), or else the build tree
// it was built in.
struct CastleFiles {
    fs::path title, monsters, program;
};

CastleFiles castle_files() {
    std::error_code error;
    fs::path addon = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path();
    CastleFiles installed{addon / "default" / "CASTLE.ANS", addon / "MONSTER.DAT", addon / "castle"};
    if (!error && !addon.empty() && fs::is_regular_file(installed.title, error) &&
        fs::is_regular_file(installed.monsters, error) && fs::is_regular_file(installed.program, error))
        return installed;
    const fs::path data_dir = CASTLE_DATA_DIR;
    return {data_dir / "CASTLE.ANS", data_dir / "MONSTER.DAT", fs::path(CASTLE_BIN_DIR) / "castle"};
}

}  // namespace

void make_castle_directory(const fs::path& castle_dir) {
    make_directory(castle_dir);
    const CastleFiles files = castle_files();
    write_whole_file(castle_dir / "CASTLE.ANS", read_whole_file(files.title));
    write_whole_file(castle_dir / "MONSTER.DAT", read_whole_file(files.monsters));
    write_whole_file(castle_dir / "KNIGHT.DAT", "");

    // CASTLE.EXE points at the castle program; a new link replaces an old
    // one in one rename.
    const fs::path& program = files.program;
    const fs::path link = castle_dir / "CASTLE.EXE";
    const fs::path scratch = castle_dir / ".CASTLE.EXE.new";
    std::error_code error;
    fs::remove(scratch, error);
    fs::create_symlink(fs::absolute(program), scratch, error);
    if (!error) fs::rename(scratch, link, error);
    if (error) throw std::runtime_error("cannot link " + link.string() + ": " + error.message());
}

std::string describe_player(const PlayerRecord& p) {
    std::ostringstream out;
    std::string plain;
    // Drops the colour codes in the same way as is_empty_slot: "`4Dun`6mor" becomes "Dunmor". The
    // plain form is shown only when it differs from the stored name.
    for (std::size_t i = 0; i < p.name.size(); ++i) {
        if (p.name[i] == '`')
            ++i;
        else
            plain.push_back(p.name[i]);
    }
    out << "name \"" << printable(p.name) << "\"";
    if (plain != p.name) out << " (shown as \"" << printable(plain) << "\")";
    if (plain == "X") out << "  [empty slot]";
    // The one-byte fields are turned into int, as the stream would otherwise print them as
    // characters.
    out << "\n  real name \"" << printable(p.real_name) << "\"  sex " << int(p.sex)
        << (p.sex == 5 ? " (female)" : "") << "\n"
        << "  level " << p.level << "  experience " << p.experience << "  hit points " << p.hit_points
        << "/" << p.hit_max << "\n"
        << "  strength " << p.strength << "  defense " << p.defense << "  charm " << p.charm << "\n"
        << "  gold " << p.gold << "  bank " << p.bank << "  gems " << p.gems << "\n"
        << "  weapon " << p.weapon_number << " \"" << printable(p.weapon_name) << "\"  armour "
        << p.armour_number << " \"" << printable(p.armour_name) << "\"\n"
        << "  forest fights " << p.forest_fights << "  player fights " << p.player_fights
        << "  seen master " << p.seen_master << "  horse " << p.horse << "\n"
        << "  dead " << int(p.dead) << (p.dead == 5 ? " (dead)" : "") << "  on now " << int(p.on_now)
        << "\n"
        << "  skill class " << int(p.skill_class) << "  points " << int(p.points_death_knight) << "/"
        << int(p.points_mystical) << "/" << int(p.points_thieving) << "  uses left "
        << int(p.skill_uses_death_knight) << "/" << int(p.skill_uses_mystical) << "/"
        << int(p.skill_uses_thieving) << " (death knight/mystical/thieving)\n";
    return out.str();
}

// Colour codes stay visible, being printable ASCII, while other bytes appear as \xNN. Each line
// ends in a bare newline for the terminal.
std::string describe_news(const fs::path& news_file) {
    std::string text;
    for (const TextLine& line : split_text_lines(read_whole_file(news_file)))
        text += printable(line.text) + "\n";
    return text;
}
