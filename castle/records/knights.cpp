// The roll of knights, KNIGHT.DAT, under its lock KNIGHT.DAX.
//
// Striking replaces the roll whole through a scratch file beside it, synced
// and then renamed over it, so a crash at any instant leaves the old roll or
// the new one, never a short or missing one.  KNIGHT.TMP is still written
// with the new roll first; nothing reads it afterwards.  Lines are copied
// whole with their own endings.
//
// A dubbing changes two files, often on two file systems: the caller's
// record in PLAYER.DAT (the title, the gains, the horse) and the roll's new
// line.  They go together, so that nobody is "Sir ..." in the player file
// without being on the roll (and dubbed again and again), and nobody is on
// the roll without the record:
//
//   1. The new roll is written and synced in KNIGHT.TMP, and the old roll
//      is given a second name, KNIGHT.BAK (a hard link: no data blocks).
//      A full add-on directory fails here, with nothing changed.
//   2. The journal KNIGHT.JNL is written: the record number, the caller's
//      real name, the knightly name and which PLAYER.DAT stood then (its
//      inode and time of change).
//   3. KNIGHT.TMP is renamed over KNIGHT.DAT (no room needed).
//   4. The record is written (a crash-safe rewrite of PLAYER.DAT).  When
//      that fails (a full host directory), KNIGHT.BAK is renamed back over
//      the roll, which needs no room either, and the run ends with the
//      write's run-time error.
//   5. KNIGHT.BAK goes, and the journal last.
//
// A run killed between 2 and 5 leaves the journal.  The next pass over the
// roll, by any node, settles it first, under both locks, before it reads or
// changes the roll: the dubbing stands when PLAYER.DAT is no longer the file
// the journal saw and its record at that number carries the real name and
// the knightly name (then KNIGHT.BAK goes); otherwise KNIGHT.BAK is put
// back.  A player file rewritten in place of ours by someone else, with the
// same knightly name in that record as before the dubbing, could pass for
// ours; nothing else can.  A KNIGHT.BAK without a journal (a kill between 1
// and 2) is only erased: the roll was not replaced.
//
// A roll that cannot be read or written stops the program with the run-time
// error; the locks this run holds go with it (the lock's exit handler), so
// the other nodes need not wait for them to go stale.  An append to a roll
// whose last line has no line end starts a line of its own, so two names
// never run together.
#include "records/knights.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "castle.h"
#include "records/player_file.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "platform/files/staged_file.h"

namespace {

constexpr const char* player_file_name = "PLAYER.DAT";

std::string scratch_roll_name() { return castle_dir + "KNIGHT.TMP"; }
std::string journal_name() { return castle_dir + "KNIGHT.JNL"; }
StagedFile staged_roll() { return staged_file_names(knight_roll_name(), "KNIGHT.TMP", "KNIGHT.BAK"); }

bool roll_holds_caller(const std::string& roll) {
    FileReader file(false);
    int error = 0;
    if (!file.try_open(roll, error)) run_time_error(error, roll);
    bool found = false;
    TextLine line;
    while (file.read_line(line))
        if (line.text == player.real_name) found = true;
    if (file.failure() != 0) run_time_error(file.failure(), roll);
    return found;
}

// What the roll's last line needs before a new line goes behind it: a lone
// CR ends a line only at the very end of the file, so it gets its LF.
std::string_view line_end_missing(std::string_view tail) {
    if (tail.empty() || tail.back() == '\n') return "";
    return tail.back() == '\r' ? "\n" : "\r\n";
}

// The journal of a dubbing on its way.  Names are written in hexadecimal,
// so that no byte of theirs can break a line.
struct Journal {
    long record = -1;
    FileStamp players;
    std::string real_name;
    std::string knightly_name;
};

std::string hex(std::string_view bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool from_hex(std::string_view text, std::string& bytes) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string journal_text(const Journal& journal) {
    return dos_line(std::to_string(journal.record)) + dos_line(std::to_string(journal.players.inode)) +
           dos_line(std::to_string(journal.players.modified_ns)) + dos_line(hex(journal.real_name)) +
           dos_line(hex(journal.knightly_name));
}

// A journal that does not read as one (it is written whole or not at all,
// so only a hand could spoil it) has no record number: its dubbing cannot
// stand.
Journal parse_journal(const std::string& text) {
    Journal journal;
    std::vector<TextLine> lines = split_text_lines(text);
    if (lines.size() < 5) return journal;
    try {
        long record = std::stol(lines[0].text);
        journal.players.inode = std::stoull(lines[1].text);
        journal.players.modified_ns = std::stoll(lines[2].text);
        if (from_hex(lines[3].text, journal.real_name) && from_hex(lines[4].text, journal.knightly_name))
            journal.record = record;
    } catch (const std::exception&) {
    }
    return journal;
}

// Whether PLAYER.DAT holds the journal's dubbing; the caller holds its lock.
bool dubbing_landed(const Journal& journal) {
    if (journal.record < 0 || file_stamp(player_file_name) == journal.players) return false;
    std::string players;
    int error = 0;
    if (!try_read_file(player_file_name, players, error)) run_time_error(error, player_file_name);
    std::size_t at = static_cast<std::size_t>(journal.record) * player_record_size;
    if (at + player_record_size > players.size()) return false;
    std::span<const std::uint8_t, player_record_size> bytes(reinterpret_cast<const std::uint8_t*>(players.data()) + at,
                                                            player_record_size);
    PlayerRecord record = decode_player(bytes);
    return record.real_name == journal.real_name && record.name == journal.knightly_name;
}

// A dubbing a killed run left half done is finished or taken back; both
// locks are held.
void settle_journal() {
    StagedFile roll = staged_roll();
    std::string text;
    int error = 0;
    bool journal_found = try_read_file(journal_name(), text, error);
    if (!journal_found && error != dos_file_not_found) run_time_error(error, journal_name());
    bool kept = false;
    if (journal_found) kept = dubbing_landed(parse_journal(text));
    if (kept || !journal_found) {
        if (!try_let_backup_go(roll, error)) run_time_error(error, roll.backup);
    } else if (!try_put_backup_back(roll, error)) {
        run_time_error(error, knight_roll_name());
    }
    if (journal_found && !try_erase_file(journal_name(), error)) run_time_error(error, journal_name());
}

// The roll's lock, with anything a killed dubbing left settled first.  The
// settling needs the player file's lock too, which is taken before the
// roll's.
void lock_settled_roll() {
    std::string roll = knight_roll_name();
    lock_file(roll);
    if (!dos_file_exists(journal_name()) && !backup_exists(staged_roll())) return;
    unlock_file(roll);
    lock_file(player_file_name);
    lock_file(roll);
    settle_journal();
    unlock_file(player_file_name);
}

// Set from the roll's replacement to the record's write: a run that ends
// in between (the write failed) puts the old roll back on its way out,
// while its locks are still held.
bool roll_awaits_record = false;

void put_old_roll_back() {
    if (!roll_awaits_record) return;
    roll_awaits_record = false;
    int error = 0;
    if (try_put_backup_back(staged_roll(), error)) try_erase_file(journal_name(), error);
}

}  // namespace

std::string knight_roll_name() { return castle_dir + "KNIGHT.DAT"; }

bool is_knight() {
    lock_settled_roll();
    bool found = roll_holds_caller(knight_roll_name());
    unlock_file(knight_roll_name());
    return found || castle_state.dubbed_this_visit;
}

void strike_from_roll() {
    castle_state.dubbed_this_visit = false;
    std::string roll = knight_roll_name();
    lock_settled_roll();
    std::string bytes;
    int error = 0;
    if (!try_read_file(roll, bytes, error)) run_time_error(error, roll);
    std::vector<TextLine> lines = split_text_lines(bytes);
    std::size_t last = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == player.real_name) last = i;
    if (last != lines.size()) {
        std::string kept;
        kept.reserve(bytes.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i != last) kept += lines[i].text + lines[i].ending;
        std::string scratch = scratch_roll_name();
        if (!try_rewrite_file(scratch, kept, error)) run_time_error(error, scratch);
        if (!try_rewrite_file(roll, kept, error)) run_time_error(error, roll);
    }
    unlock_file(roll);
}

void write_record_with_roll(const std::function<void()>& write_record) {
    lock_file(player_file_name);
    if (!castle_state.dubbed_this_visit) {
        write_record();
        unlock_file(player_file_name);
        return;
    }
    std::string roll = knight_roll_name();
    lock_settled_roll();
    std::string bytes;
    int error = 0;
    if (!try_read_file(roll, bytes, error)) run_time_error(error, roll);
    std::vector<TextLine> lines = split_text_lines(bytes);
    if (std::ranges::any_of(lines, [](const TextLine& line) { return line.text == player.real_name; })) {
        // On the roll already (dubbed on another node meanwhile): one line a knight.
        write_record();
        castle_state.dubbed_this_visit = false;
        unlock_file(roll);
        unlock_file(player_file_name);
        return;
    }
    StagedFile staged = staged_roll();
    if (!try_stage_file(staged, bytes + std::string(line_end_missing(bytes)) + dos_line(player.real_name), error))
        run_time_error(error, scratch_roll_name());

    // The names as the record will hold them (cut to their fields).
    PlayerRecord written = player;
    written.name = saved_name;
    std::array<std::uint8_t, player_record_size> record{};
    encode_player(written, record);
    written = decode_player(record);
    Journal journal{player_index, file_stamp(player_file_name), written.real_name, written.name};
    if (!try_rewrite_file(journal_name(), journal_text(journal), error)) {
        int ignored = 0;
        try_let_backup_go(staged, ignored);
        run_time_error(error, journal_name());
    }
    if (!exit_handler_installed(put_old_roll_back)) push_exit_handler(put_old_roll_back);
    roll_awaits_record = true;
    if (!try_put_staged_in_place(staged, error)) run_time_error(error, roll);
    write_record();
    roll_awaits_record = false;
    if (!try_let_backup_go(staged, error)) run_time_error(error, staged.backup);
    if (!try_erase_file(journal_name(), error)) run_time_error(error, journal_name());
    castle_state.dubbed_this_visit = false;
    unlock_file(roll);
    unlock_file(player_file_name);
}
