// The castle's start-up: the day's visitor list, the configuration, the
// door, the caller's record, the title screen, then the grounds.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "castle/records/addon_files.h"
#include "castle.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "door/door.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

CastleState castle_state;

std::string& node_argument = castle_state.node_argument;
std::string& host_dir = castle_state.host_dir;
std::string& castle_dir = castle_state.castle_dir;
std::int16_t& player_index = castle_state.player_index;
bool& visited_today = castle_state.visited_today;
PlayerRecord& player = castle_state.player;
std::string& saved_name = castle_state.saved_name;
std::array<std::string, player_names_capacity>& player_names = castle_state.player_names;
std::int16_t& player_count = castle_state.player_count;

namespace {

std::string current_directory() {
    std::error_code failed;
    std::string path = std::filesystem::current_path(failed).string();
    return failed ? std::string(".") : path;
}

}  // namespace

void read_config() {
    int error = 0;
    if (try_read_config_file("CASTLE.CFG", host_dir, castle_dir, error)) return;
    // Read before anything is made: a castle started in the wrong place
    // leaves that place as it was.
    if (error == dos_file_not_found)
        run_time_error_explained(error, "CASTLE.CFG",
                                 "CASTLE.CFG is not in " + current_directory() +
                                     ": this is not a host directory, and nothing was made here (the host game "
                                     "runs the castle in its own directory, where the installer writes CASTLE.CFG)");
    run_time_error(error, "CASTLE.CFG");
}

namespace {

// A drop file written for another host is the usual cause of a bad one.
constexpr const char* drop_file_hint =
    "INFO.<node> is the host game's own drop file of 14 lines, not a DOOR.SYS or DORINFO file";
std::string asked_record;  // a record number INFO.<node> asked for that no record can have

}  // namespace

void read_interface_file() {
    std::string name = "INFO." + node_argument;
    // door_open has just read the same file: its first line is taken from
    // that read.
    std::string text;
    if (!door_drop_file_first_line(name, text)) {
        std::vector<TextLine> lines = read_text_lines(name, 1);
        if (lines.empty()) run_time_error(dos_read_past_end, name);
        text = lines[0].text;
    }
    std::size_t i = text.find_first_not_of(" \t");
    bool negative = i != std::string::npos && text[i] == '-';
    if (i != std::string::npos && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == std::string::npos || i >= text.size() || text[i] < '0' || text[i] > '9')
        run_time_error_explained(dos_invalid_numeric, name,
                                 name + " line 1 (the caller's record number) holds no number: \"" +
                                     text.substr(0, 40) + "\"; " + drop_file_hint);
    std::size_t digits = i;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 32768; ++i) value = value * 10 + (text[i] - '0');
    // A record number outside the file's reach (negative, or past 16 bits)
    // is the read past the end it would come to, before anything is written.
    if ((negative && value != 0) || value > 32767) {
        std::size_t end = text.find_first_not_of("0123456789", digits);
        asked_record = (negative ? "-" : "") + text.substr(digits, end == std::string::npos ? end : end - digits);
        run_time_error(dos_read_past_end, "PLAYER.DAT");
    }
    player_index = static_cast<std::int16_t>(value);
}

namespace {

// Plain words the run-time error report alone would not give.
std::string explain_run_time_error(int code, std::string_view place, int /*system_error*/) {
    if (code == dos_read_past_end && place == "PLAYER.DAT") {
        std::error_code failed;
        auto size = std::filesystem::file_size(resolve_dos_path("PLAYER.DAT"), failed);
        if (failed) return "";
        std::string asked = asked_record.empty() ? std::to_string(player_index) : asked_record;
        return "record " + asked + " asked for, PLAYER.DAT holds " + std::to_string(size / player_record_size);
    }
    return "";
}

// The user the castle runs as, by name when the password file has it:
// "bbs (uid 1001)".  Read by hand, as a static program has no name service.
std::string running_user() {
    std::string uid = std::to_string(::geteuid());
    std::ifstream passwd("/etc/passwd");
    std::string line;
    while (std::getline(passwd, line)) {
        std::size_t first = line.find(':');
        std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        std::size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third != std::string::npos && line.compare(second + 1, third - second - 1, uid) == 0)
            return "user " + line.substr(0, first) + " (uid " + uid + ")";
    }
    return "uid " + uid;
}

// The directory as the sysop finds it: absolute, with its trailing '/'.
std::string absolute_directory(const std::string& directory) {
    if (directory.empty()) return current_directory() + "/";
    std::string resolved = resolve_dos_path(directory);
    std::error_code failed;
    std::string path = std::filesystem::absolute(resolved, failed).string();
    if (failed) path = resolved;
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// A directory the castle must write in and cannot is found before the
// visit starts, before anything is made there: the directory is asked
// whether this user may make a file in it.  The answer is the directory's
// alone; the probe's name, with this run's process number, only tells the
// sysop which file could not be made, so the number is asked only then.
void probe_directory(const std::string& directory, const std::string& what) {
    int error = 0;
    if (try_check_creatable(directory + "CASTLE.PRB", error)) return;
    int system_error = errno;
    std::string probe = directory + "CASTLE" + std::to_string(::getpid() % 100000) + ".PRB";
    run_time_error_explained(error, probe,
                             "the " + what + " " + absolute_directory(directory) + " cannot be written in by " +
                                 running_user() + ": " + probe + " could not be created (" +
                                 std::strerror(system_error) + ")");
}

// The add-on's own files, looked at before the title: one missing or
// unreadable would otherwise end the visit the moment a caller first needs
// it, with the error its first open would give.  A title screen that is
// gone is shown as missing, as it always has been; the sysop is told.
// The title is only asked after, not opened: it is read once, for the
// caller.
void check_addon_files() {
    for (const char* name : {"MONSTER.DAT", "KNIGHT.DAT", "CASTLE.ANS"}) {
        std::string path = castle_dir + name;
        int error = 0;
        if (try_check_readable(path, error)) continue;
        if (std::string_view(name) != "CASTLE.ANS" || error != dos_file_not_found) run_time_error(error, path);
        std::string fault = "the title screen " + path + " is missing; the caller is shown a line that says so";
        door_log_event(fault);
        note_for_sysop(fault);
    }
}

// A file every visit writes that the castle's user may not write (the
// sysop made it read-only) is found before the caller plays, not when the
// visit's record is written back.
void check_writable(const char* name) {
    int error = 0;
    if (try_check_writable(name, error)) return;
    if (error != dos_access_denied) run_time_error(error, name);
    run_time_error_explained(error, name, std::string(name) + " is read-only for " + running_user());
}

}  // namespace

void castle_start_up(int argc, char** argv) {
    // Each directory is read once for the names the start-up looks for,
    // up to the player file's lock.
    begin_directory_glance();
    door_init(argc, argv);
    // Made anew in place: assigning a fresh state took a copy of all its
    // 9 kB on the stack, two pages deeper than the start-up goes otherwise.
    std::destroy_at(&castle_state);
    std::construct_at(&castle_state);
    asked_record.clear();
    node_argument = argc > 1 ? argv[1] : "";

    // Nothing is made until the node's files and directories have been
    // found fit: the visitor list is reset after the checks, not first.
    read_config();
    set_error_reason_source(explain_run_time_error);
    door_set_log_file(castle_dir + "CASTLE.LOG");
    door_open("NODE" + node_argument + ".DAT");
    program_title = "The Castle of V.A.S.K. v2.1";
    door_set_write_error_notice(
        "The realm could not record your visit: the scribe's ink ran dry (the disk is full). Tell the sysop.");
    probe_directory("", "host directory");
    probe_directory(castle_dir, "add-on directory");
    check_addon_files();
    check_writable("PLAYER.DAT");
    check_writable("INCASTLE.DAT");
    read_interface_file();
    reset_daily_list();
    load_player_and_names();
}

int castle_main(int argc, char** argv) {
    castle_start_up(argc, argv);
    door_clear_screen();
    door_show_file(castle_dir + "CASTLE.ANS");
    door_read_key();

    check_visited_today();
    castle_grounds_menu();
    door_note_visit_saved();  // leave_castle has written the record back
    wait_for_key_prompt();
    halt(0);
}
