// The castle's start-up: the day's visitor list, the configuration, the
// door, the caller's record, the title screen, then the grounds.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "castle/addon_files.h"
#include "castle.h"
#include "player_file.h"
#include "screen_helpers.h"
#include "door/door.h"
#include "platform/dos_file.h"
#include "platform/halt.h"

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

void read_config() {
    int error = 0;
    if (!try_read_config_file("CASTLE.CFG", host_dir, castle_dir, error)) run_time_error(error, "CASTLE.CFG");
}

void read_interface_file() {
    std::string name = "INFO." + node_argument;
    std::vector<TextLine> lines = read_text_lines(name, 1);
    if (lines.empty()) run_time_error(dos_read_past_end, name);
    const std::string& text = lines[0].text;
    std::size_t i = text.find_first_not_of(" \t");
    bool negative = i != std::string::npos && text[i] == '-';
    if (i != std::string::npos && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == std::string::npos || i >= text.size() || text[i] < '0' || text[i] > '9')
        run_time_error(dos_invalid_numeric, name);
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 32768; ++i) value = value * 10 + (text[i] - '0');
    // A record number outside the file's reach (negative, or past 16 bits)
    // is the read past the end it would come to, before anything is written.
    if (negative && value != 0) run_time_error(dos_read_past_end, "PLAYER.DAT");
    if (value > 32767) run_time_error(dos_read_past_end, "PLAYER.DAT");
    player_index = static_cast<std::int16_t>(value);
}

namespace {

std::string probe_reason;  // why a directory probe failed, for the report

// Plain words the run-time error report alone would not give.
std::string explain_run_time_error(int code, std::string_view place, int /*system_error*/) {
    if (!probe_reason.empty()) return probe_reason;
    if (code == dos_read_past_end && place == "PLAYER.DAT") {
        std::error_code failed;
        auto size = std::filesystem::file_size(resolve_dos_path("PLAYER.DAT"), failed);
        if (failed) return "";
        return "record " + std::to_string(player_index) + " asked for, PLAYER.DAT holds " +
               std::to_string(size / player_record_size);
    }
    return "";
}

// A directory the castle must write in and cannot is found before the
// visit starts, when nothing of the caller's has been written: a small file
// is made there and erased again.
void probe_directory(const std::string& directory, const std::string& what) {
    std::string probe = directory + "CASTLE" + std::to_string(::getpid() % 100000) + ".PRB";
    int error = 0;
    if (try_create_and_erase(probe, error)) return;
    int system_error = errno;
    std::string shown = directory.empty() ? "the current directory" : directory;
    std::string message = "The " + what + " " + shown + " cannot be written in: " + probe +
                          " could not be created (" + std::strerror(system_error) + ").";
    note_for_sysop(message);
    probe_reason = what + " " + shown + " is not writable, " + probe + " could not be created: " +
                   describe_dos_error(error, system_error);
    run_time_error(error, probe);
}

// A file every visit writes that the castle's user may not write (the
// sysop made it read-only) is found before the caller plays, not when the
// visit's record is written back.
void check_writable(const char* name) {
    int error = 0;
    if (try_check_writable(name, error)) return;
    if (error == dos_access_denied) probe_reason = std::string(name) + " is read-only for this user";
    run_time_error(error, name);
}

}  // namespace

void castle_start_up(int argc, char** argv) {
    door_init(argc, argv);
    castle_state = CastleState{};
    probe_reason.clear();
    node_argument = argc > 1 ? argv[1] : "";

    reset_daily_list();
    read_config();
    set_error_reason_source(explain_run_time_error);
    door_set_log_file(castle_dir + "CASTLE.LOG");
    door_open("NODE" + node_argument + ".DAT");
    program_title = "The Castle of V.A.S.K. v2.1";
    door_set_write_error_notice(
        "The realm could not record your visit: the scribe's ink ran dry (the disk is full). Tell the sysop.");
    probe_directory("", "host directory");
    probe_directory(castle_dir, "add-on directory");
    check_writable("PLAYER.DAT");
    check_writable("INCASTLE.DAT");
    read_interface_file();
    load_player_and_names();
}

int castle_main(int argc, char** argv) {
    castle_start_up(argc, argv);
    door_clear_screen();
    door_show_file(castle_dir + "CASTLE.ANS");
    door_read_key();

    check_visited_today();
    castle_grounds_menu();
    wait_for_key_prompt();
    halt(0);
}
