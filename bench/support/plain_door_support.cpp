// The plain limit's side of a benchmark.
#include "bench/support/plain_door_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace {

// The last bytes of the title art, awaited by capture_castle_screens as the sign that the whole
// title has been sent.
std::string title_tail(const std::filesystem::path& host) {
    std::ifstream art(host / "castle" / "CASTLE.ANS", std::ios::binary);
    std::string title((std::istreambuf_iterator<char>(art)), {});
    // The art ends at the first 0x1A, the DOS end-of-file mark; without one the whole file is
    // taken.
    title = title.substr(0, title.find('\x1a'));
    // 100 bytes of art give those from 76 on; art of 24 bytes or fewer is returned whole.
    return title.substr(title.size() > 24 ? title.size() - 24 : 0);
}

void write_whole(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The one check covers both a file that did not open and a write that failed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

// Each step runs only while `ok` holds, so after the first failure nothing more is awaited, the
// later screens stay as they were, and control still reaches the clean-up.
bool capture_castle_screens(CastleScreens& screens) {
    auto host = make_bench_host(5, 8);
    CastleChild castle = start_castle(host);
    bool ok = read_until(castle, title_tail(host), 5000, &screens.title);
    // The first menu is read only to get past it; screens.grounds takes the one drawn on the way
    // back from the priest.
    std::string first_grounds;
    if (ok) send_keys(castle, "x");
    ok = ok && read_until(castle, "Your choice, sire :", 5000, &first_grounds);
    if (ok) send_keys(castle, "H");
    ok = ok && read_until(castle, "What will you do : ", 5000, &screens.priest);
    if (ok) send_keys(castle, "\r");
    ok = ok && read_until(castle, "Your choice, sire :", 5000, &screens.grounds);
    if (ok) send_keys(castle, "L");
    ok = ok && read_until(castle, " Key to advance ", 5000, &screens.leaving);
    send_keys(castle, ok ? "k" : "Lk");
    // finish_castle waits without a limit, so a castle that stopped answering is killed first.
    if (!ok) ::kill(castle.pid, SIGKILL);
    finish_castle(castle);
    // Only after the castle has ended, since it runs in this directory.
    std::filesystem::remove_all(host);
    return ok;
}

std::vector<std::filesystem::path> write_screen_files(const std::filesystem::path& dir,
                                                      const std::vector<std::string>& screens) {
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // Numbered by position, so the returned paths keep the order of the screens, and a second
        // call with the same dir overwrites the files.
        files.push_back(dir / ("screen" + std::to_string(i) + ".bin"));
        write_whole(files.back(), screens[i]);
    }
    return files;
}

CastleChild start_plain_door(const std::vector<std::filesystem::path>& screens, int socket_type) {
    std::vector<std::string> words = {std::string(CASTLE_BIN_DIR) + "/plain_door"};
    for (const auto& s : screens) words.push_back(s.string());
    // Runs in the caller's own directory, so relative screen paths still lead to the same files.
    return start_on_socket_pair(words, std::filesystem::current_path(), false, socket_type);
}

void point_host_at_plain_door(const std::filesystem::path& host, const std::vector<std::filesystem::path>& screens) {
    // The node server runs the first entry that names CASTLE.EXE: a link of
    // that name to plain_door.
    std::filesystem::path door_dir = host / "plain";
    std::filesystem::create_directories(door_dir);
    std::filesystem::path door = door_dir / "CASTLE.EXE";
    // create_symlink fails when the name exists. Removing a missing file is no error, so this
    // works on a fresh host and on one already set up.
    std::filesystem::remove(door);
    std::filesystem::create_symlink(std::string(CASTLE_BIN_DIR) + "/plain_door", door);
    std::string command = door.string();
    for (const auto& s : screens) command += " " + s.string();
    write_whole(host / "3RDPARTY.DAT", command + "\r\nThe plain door\r\n");
    // Every node copies the lowest-numbered node's control file.
    write_whole(host / "NODE1.DAT", "SOCKET 1\r\n");
}
