// PLAYER.DAT under its lock PLAYER.DAX: the caller's record, the names of
// all players, and the write-back.
//
// The lock is taken by an exclusive create, so testing for it and making it
// are one step and two nodes never both hold it.  A lock older than nine
// waits of 50 ms is taken for stale and erased once, unless its holder is a
// node of ours that is alive (it holds the lock file's advisory lock, see
// platform/files/held_lock.h): a slow disk or a stopped node never loses its lock
// to a waiter.  One that cannot be erased is a run-time error.  The count is
// of waits on one lock file: a node that gave the lock and took it again
// meanwhile made a new one, which is no older for the waits before it.  The
// waits end on a hang-up like any other.  A run that holds a lock may take
// it again: it goes with the last unlock.  A lock taken from this run anyway
// (by a program that knows only the lock files) stops its next rewrite
// before the file is replaced, so it never undoes the other's write.
#include "records/player_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "castle.h"
#include "door/door.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "platform/files/held_lock.h"

namespace {

constexpr const char* player_file_name = "PLAYER.DAT";
constexpr std::size_t name_capacity = 20;
constexpr std::size_t records_per_read = 64;

// The locks this run holds (the player file's and the roll's may be held
// together), each with its advisory lock and a count of holds, for the exit
// handler: a run stopped by an error while it holds a lock erases it, so the
// next nodes need not wait for it to go stale.
struct HeldLockFile {
    std::string name;
    HeldLock lock;
    int holds = 1;
};
std::vector<HeldLockFile> locks_held;

void erase_held_locks() {
    int error = 0;
    for (HeldLockFile& held : locks_held) release_lock_file(held.name, held.lock, error);
    locks_held.clear();
}

HeldLockFile* held_lock_named(const std::string& lock) {
    auto held = std::ranges::find(locks_held, lock, &HeldLockFile::name);
    return held == locks_held.end() ? nullptr : &*held;
}

// Asked before every rewrite replaces a file: a lock this run holds that is
// no longer its own (a program that knows only the lock files took it for
// stale) means another writer may have gone ahead, and a copy made from what
// was read before would undo its write.  The rewrite is abandoned and the
// run stops with the error, its own change unwritten.
int held_locks_still_own() {
    for (const HeldLockFile& held : locks_held) {
        if (lock_still_held(held.name, held.lock)) continue;
        door_log_event(held.name + " was taken from this node while it held it: the write is abandoned");
        return dos_access_denied;
    }
    return 0;
}

void cut(std::string& text, std::size_t capacity) {
    if (text.size() > capacity) text.resize(capacity);
}

PlayerRecord read_player_at(long index) {
    std::array<std::uint8_t, player_record_size> bytes{};
    read_record(player_file_name, index, bytes.data(), bytes.size());
    return decode_player(bytes);
}

}  // namespace

bool file_exists(std::string_view name) { return dos_file_exists(name); }

std::string lock_file_name(std::string_view data_file_name) {
    std::string name(data_file_name);
    if (!name.empty()) name.back() = 'X';
    return name;
}

void lock_file(std::string_view data_file_name) {
    std::string lock = lock_file_name(data_file_name);
    // A lock this run holds already is held once more, and goes with the
    // last unlock_file.
    if (exit_handler_installed(erase_held_locks)) {
        if (HeldLockFile* held = held_lock_named(lock)) {
            ++held->holds;
            return;
        }
    }
    int counter = 1;
    int error = 0;
    FileStamp waited_on;
    HeldLock taken;
    while (!take_lock_file(lock, taken, error)) {
        // A lock that cannot be made shows in the next file operation.
        if (error != 0) return;
        FileStamp stamp = file_stamp(lock);
        if (stamp != waited_on) {
            waited_on = stamp;
            counter = 1;
        }
        delay_ms(50);
        if (++counter < 10) continue;
        // Past the ninth wait the lock is stale, unless a node of ours holds
        // it alive (slowed by its disk, or stopped): then the wait goes on,
        // and ends only as every wait does (a hang-up, the time limit).  A
        // stale lock that will not go (a directory, say) would hold every
        // node here for good.
        switch (break_lock_if_stale(lock, waited_on, error)) {
        case StaleBreak::alive:
        case StaleBreak::gone: break;
        case StaleBreak::failed: run_time_error(dos_access_denied, lock);
        case StaleBreak::erased:
            door_log_event(lock + " held past nine waits: taken for stale and erased");
            counter = 1;
            waited_on = {};
            break;
        }
    }
    if (!exit_handler_installed(erase_held_locks)) {
        locks_held.clear();  // a run before this one (a test's) is over
        push_exit_handler(erase_held_locks);
        set_replace_check(held_locks_still_own);
    }
    locks_held.push_back({lock, taken});
}

void unlock_file(std::string_view data_file_name) {
    int error = 0;
    std::string lock = lock_file_name(data_file_name);
    HeldLockFile* held = held_lock_named(lock);
    if (held == nullptr) {
        // Not this run's: erased as the protocol says.
        if (!try_erase_file(lock, error)) run_time_error(error, lock);
        return;
    }
    if (--held->holds > 0) return;
    HeldLock lock_itself = held->lock;
    std::erase_if(locks_held, [&](const HeldLockFile& h) { return h.name == lock; });
    if (!release_lock_file(lock, lock_itself, error)) run_time_error(error, lock);
}

namespace {

void take_player(const PlayerRecord& record) {
    player = record;
    saved_name = player.name;
    for (std::string* field : {&player.name, &player.weapon_name, &player.armour_name}) {
        strip_colour_codes(*field);
        cut(*field, name_capacity);
    }
}

}  // namespace

void load_player() {
    lock_file(player_file_name);
    take_player(read_player_at(player_index));
    unlock_file(player_file_name);
}

namespace {

// Hands each whole record of PLAYER.DAT to `take`, front to back, a piece
// of records at a time; returns the number of records.
template <typename Take>
long for_each_record(Take&& take) {
    FileReader file;
    file.open(player_file_name);
    // On the stack, left unset: the start-up's directory reads took the
    // stack as deep already, so the piece costs no page of its own (on the
    // heap it held four pages at the menu).
    constexpr std::size_t piece_size = player_record_size * records_per_read;
    char piece[piece_size];
    long index = 0;
    for (;;) {
        std::size_t got = file.read_piece(piece, piece_size);
        for (std::size_t offset = 0; offset + player_record_size <= got; offset += player_record_size)
            take(index++, std::span<const std::uint8_t, player_record_size>(
                              reinterpret_cast<const std::uint8_t*>(piece) + offset, player_record_size));
        if (got < piece_size) return index;  // the end of the file
    }
}

}  // namespace

long for_each_player_record(const std::function<void(long index, PlayerRecord record)>& take) {
    return for_each_record([&](long index, std::span<const std::uint8_t, player_record_size> bytes) {
        take(index, decode_player(bytes));
    });
}

namespace {

// The table of names filled from the records, front to back.
class NameTable {
public:
    // Only the name is wanted: it is the record's first field.
    void take(std::span<const std::uint8_t, player_record_size> bytes) {
        // The table holds 255 names; further players are left out.
        if (next_ >= player_names_capacity) return;
        std::string name = decode_counted(bytes.first(name_capacity + 1), name_capacity);
        strip_colour_codes(name);
        if (name == "X") return;
        cut(name, name_capacity);
        player_names[next_++] = std::move(name);
    }
    // The first record is read without a test: an empty file is a read error.
    void finish(long records) {
        if (records == 0) run_time_error(dos_read_past_end, player_file_name);
        player_count = static_cast<std::int16_t>(next_ - 1);
    }

private:
    int next_ = 1;
};

}  // namespace

void load_player_names() {
    NameTable names;
    lock_file(player_file_name);
    long records = for_each_record(
        [&](long, std::span<const std::uint8_t, player_record_size> bytes) { names.take(bytes); });
    names.finish(records);
    unlock_file(player_file_name);
}

// The caller's record comes by on the way through the names; a file that
// does not hold it whole is the read past its end that load_player meets.
void load_player_and_names() {
    NameTable names;
    bool found = false;
    lock_file(player_file_name);
    long records = for_each_record([&](long index, std::span<const std::uint8_t, player_record_size> bytes) {
        if (index == player_index) {
            take_player(decode_player(bytes));
            found = true;
        }
        names.take(bytes);
    });
    if (!found) run_time_error(dos_read_past_end, player_file_name);
    names.finish(records);
    unlock_file(player_file_name);
}

// The file is written anew with the record in place, crash-safe: one write
// in place may be cut at a page boundary by a kill, leaving the record half
// old and half new.
void write_back_player() {
    // The record is made ready before the lock is taken, to keep the hold short.
    std::array<std::uint8_t, player_record_size> bytes{};
    encode_player(player, bytes);
    lock_file(player_file_name);
    // The records before this one are read on the way to it.
    if (player_index < 0) run_time_error(dos_read_past_end, player_file_name);
    rewrite_bytes_at(player_file_name, static_cast<std::uint64_t>(player_index) * player_record_size,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
