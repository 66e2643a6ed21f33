// Other players' records: the warrior lookup, the list of warriors and the
// guild's mark of death.
//
// The lookup reads the player file under its lock and lets the lock go
// before it offers the first candidate.  A caller who takes his time over an
// answer would otherwise hold the lock for as long as he likes; the other
// nodes take a lock older than half a second for stale and break it, and the
// unlock here would then erase the lock one of them holds.  The candidates
// are offered from what was read, so the caller sees the same questions.
//
// The contract's mark of death and the price paid are one change of
// PLAYER.DAT: the new file, with the target marked and the caller's paid
// record in its place, is written whole into the scratch copy CASTLE.DAT,
// then PLAYER.DAT is replaced by it in one crash-safe rewrite (scratch and
// rename).  A hang-up, a kill or a full disk at any instant leaves the kill
// and the payment both, or neither; the rest of the caller's visit up to
// then is saved with them, as leaving would save it.
#include "records/warriors.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "records/knights.h"
#include "records/player_file.h"
#include "shared/saturate.h"
#include "shared/screen_helpers.h"
#include "door/door.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

namespace {

constexpr const char* player_file_name = "PLAYER.DAT";
constexpr const char* scratch_copy_name = "CASTLE.DAT";
constexpr const char* free_slot_name = "X";
constexpr int names_per_page = 20;

std::string folded(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The plain name, folded and cut to the typed length, is the typed name.
bool name_matches(const std::string& plain_name, const std::string& folded_typed) {
    std::string copy = folded(plain_name);
    if (copy.size() > folded_typed.size()) copy.resize(folded_typed.size());
    return copy == folded_typed;
}

// Every record the typed name matches, in file order, read under the lock.
// A short record at the end of the file is no record.
std::vector<FoundWarrior> read_candidates(const std::string& folded_typed) {
    std::vector<FoundWarrior> candidates;
    lock_file(player_file_name);
    for_each_player_record([&](long index, PlayerRecord record) {
        if (record.name == free_slot_name) return;
        std::string plain_name = record.name;
        strip_colour_codes(plain_name);
        if (name_matches(plain_name, folded_typed))
            candidates.push_back({std::move(record), index, std::move(plain_name)});
    });
    unlock_file(player_file_name);
    return candidates;
}

// "Do you mean Bob? ([Y]/N) : ": N or n declines, any other key takes him.
bool caller_means(const std::string& plain_name) {
    door_write_line("");
    door_write("Do you mean ");
    door_set_foreground(10);
    door_write(plain_name);
    door_set_foreground(2);
    door_write("? ([Y]/N) : ");
    std::uint8_t key = door_read_key();
    return key != 'N' && key != 'n';
}

}  // namespace

std::optional<FoundWarrior> find_warrior(std::string_view typed) {
    std::vector<FoundWarrior> candidates = read_candidates(folded(typed));
    for (FoundWarrior& candidate : candidates)
        if (caller_means(candidate.plain_name)) return std::move(candidate);
    return std::nullopt;
}

void list_warriors(std::string_view first_line, std::string_view second_line) {
    door_set_colour(15, 0);
    door_clear_screen();
    door_write_line("Warrior's in the Realm");
    write_separator();
    door_set_colour(2, 0);
    door_write_line(first_line);
    door_write_line(second_line);
    door_write_line("");
    for (int i = 1; i <= player_count; ++i) {
        door_write_line(player_names[i]);
        if (i % names_per_page == 0) {
            wait_for_key_prompt();
            door_write_line("");
        }
    }
    wait_for_key_prompt();
}

void mark_warrior_dead(long index, std::int32_t price) {
    lock_file(player_file_name);
    std::string players = read_file(player_file_name);

    // The caller's record as leaving writes it; the records before it are
    // read on the way to it, and it may stand just behind the last.
    PlayerRecord paid = player;
    paid.gold = clamp_to_int32(std::int64_t{player.gold} - price);
    paid.name = saved_name;
    std::size_t own_at = static_cast<std::size_t>(player_index) * player_record_size;
    if (player_index < 0 || own_at > players.size()) run_time_error(dos_read_past_end, player_file_name);
    std::array<std::uint8_t, player_record_size> own{};
    encode_player(paid, own);
    players.replace(own_at, player_record_size, reinterpret_cast<const char*>(own.data()), own.size());

    // A record the file no longer holds is not marked; the rest is written all the same.
    std::size_t at = static_cast<std::size_t>(index) * player_record_size;
    if (index >= 0 && at + player_record_size <= players.size()) {
        std::span<std::uint8_t, player_record_size> bytes(reinterpret_cast<std::uint8_t*>(players.data()) + at,
                                                          player_record_size);
        PlayerRecord record = decode_player(bytes);
        record.dead = dead_mark;
        encode_player(record, bytes);
    }
    rewrite_file(scratch_copy_name, players);
    write_record_with_roll([&] { rewrite_file(player_file_name, players); });
    player.gold = paid.gold;
    create_empty_file(scratch_copy_name);
    unlock_file(player_file_name);
}

std::int32_t price_for_level(std::int32_t price_per_level, std::int16_t level) {
    return clamp_to_int32(std::int64_t{price_per_level} * std::max<std::int64_t>(level, 1));
}

std::optional<FoundWarrior> ask_for_warrior(std::string_view heading, std::initializer_list<std::string_view> speech,
                                            std::string_view question) {
    constexpr int name_length = 20;
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line(heading);
    door_set_colour(1, 0);
    door_write_line("-=-=-=-=-=-=-=-=-=-");
    door_set_colour(10, 0);
    for (std::string_view line : speech) door_write_line(line);
    door_write_line(std::string(name_length, ' '));
    door_write_line(question);
    std::string typed = door_read_field(name_length, true);
    door_set_colour(2, 0);

    std::optional<FoundWarrior> warrior = find_warrior(typed);
    if (!warrior) {
        door_write_line("");
        door_write_line("Sorry, but I couldn't find that warrior.");
        wait_for_key_prompt();
    }
    return warrior;
}
