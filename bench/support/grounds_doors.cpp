/*
 * Brings the castle and the plain door to the same menu, so that a benchmark can time both in one
 * run. The castle is driven first, because the screens it sends are saved as the files the plain
 * door then sends back. measure_in_each_setup makes the host, pins the processors before each call
 * of the benchmark's own function and removes the host at the end. stop_grounds_doors must follow
 * a start even when it failed, since the castle may be running.
 */
#include "bench/support/grounds_doors.h"

#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <utility>

const std::string grounds_prompt = "Your choice, sire :";
const std::string priest_prompt = "What will you do : ";

namespace {

// What a telnet client answers to the line's offer.
const std::string agreement("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00", 12);

}  // namespace

bool start_grounds_doors(const std::filesystem::path& host, GroundsDoors& doors) {
    CastleChild& castle = doors.castle;
    castle = start_on_socket_pair({std::string(CASTLE_BIN_DIR) + "/castle", "1"}, host, true);
    std::string first, priest, grounds;
    send_keys(castle, agreement);
    if (!read_until(castle, "\x1b[2J", 10000)) return false;
    send_keys(castle, "x");
    if (!read_until(castle, grounds_prompt, 10000, &first)) return false;
    // Keeps only what follows the last clear-screen, that sequence included, so the file begins
    // with the menu's own drawing.
    first = first.substr(first.rfind("\x1b[2J"));
    send_keys(castle, "H");
    if (!read_until(castle, priest_prompt, 10000, &priest)) return false;
    send_keys(castle, "\r");
    if (!read_until(castle, grounds_prompt, 10000, &grounds)) return false;
    doors.grounds_bytes = grounds.size();
    const std::pair<const char*, const std::string*> screens[] = {
        {"first.scr", &first}, {"priest.scr", &priest}, {"grounds.scr", &grounds}};
    // The files must be complete before the plain door starts; it gets their bare names and runs
    // in the host directory.
    for (const auto& [name, bytes] : screens) std::ofstream(host / name, std::ios::binary) << *bytes;
    doors.plain = start_on_socket_pair(
        {std::string(CASTLE_BIN_DIR) + "/plain_door", "first.scr", "priest.scr", "grounds.scr"}, host, false);
    return read_until(doors.plain, grounds_prompt, 10000);
}

void stop_grounds_doors(GroundsDoors& doors, bool ok) {
    send_keys(doors.castle, "Lk");
    ::shutdown(doors.castle.fd, SHUT_WR);
    if (!ok) ::kill(doors.castle.pid, SIGKILL);
    finish_castle(doors.castle);
    // The pid is still -1 when the castle failed first, and kill with -1 would signal every
    // process it may reach.
    if (doors.plain.pid > 0) {
        send_keys(doors.plain, "Q");
        if (!ok) ::kill(doors.plain.pid, SIGKILL);
        finish_castle(doors.plain);
    }
}

int measure_in_each_setup(const char* benchmark,
                          const std::function<int(const std::filesystem::path&, const ProcessorSetup&)>& measure) {
    std::filesystem::path host = make_bench_host(5, 8);
    // Replaces the STDIO line of make_bench_host.
    std::ofstream(host / "NODE1.DAT", std::ios::trunc) << "SOCKET 3\r\n";
    int outcome = 0;
    for (const ProcessorSetup& setup : processor_setups()) {
        use_processor_setup(setup);
        int answer = measure(host, setup);
        if (answer == 1) {
            std::fprintf(stderr, "%s: the castle or the plain door did not answer (%s)\n", benchmark,
                         setup.label.c_str());
            outcome = 1;
            break;
        }
        // A missed goal does not stop the run: answers 0, 2, 0 give 2, while 2 then 1 gives 1.
        if (answer == 2) outcome = 2;
    }
    // With an error code the removal does not throw, so the outcome still gets returned.
    std::error_code ignored;
    std::filesystem::remove_all(host, ignored);
    return outcome;
}
