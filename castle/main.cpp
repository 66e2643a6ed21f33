// The castle program: one caller, one node.
//
// `castle --help` (or -h) and `castle --version` answer on standard output
// and end with exit code 0 before anything is opened.  Otherwise the first
// argument is the node number the host game passes; a command line without
// one is answered with the usage on standard error before anything is
// looked for or made, so a mistyped command leaves the directory alone.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "castle.h"
#include "castle/records/program_info.h"

namespace {

constexpr const char* usage_text =
    "usage: castle NODE [/switches]\n"
    "       castle --help | -h | --version\n"
    "\n"
    "Run by the host game in its own directory for the caller on node NODE, as\n"
    "the add-on's command line in 3RDPARTY.DAT (CASTLE.EXE *, the node number for\n"
    "the asterisk).  It reads CASTLE.CFG, NODE<NODE>.DAT, INFO.<NODE> and\n"
    "PLAYER.DAT there, and CASTLE.ANS, MONSTER.DAT and KNIGHT.DAT in the add-on's\n"
    "directory named by CASTLE.CFG.\n"
    "\n"
    "Switches: /Bn locked rate n, /Cn comm port n, /Mxx control file NODE<NODE>xx.DAT,\n"
    "          /Nn node number n, /R RIP graphics, /V no local screen,\n"
    "          /W keep the network mode.\n"
    "\n"
    "NODE is a number from 1 to 255.  Exit code 0 when the caller leaves (or loses\n"
    "the carrier, runs out of time or is thrown out); 64 to 78 when the node's setup\n"
    "keeps it from serving the caller; otherwise the number of the run-time error\n"
    "reported.\n";

// A command line that names no node (sysexits' EX_USAGE).
constexpr int usage_exit_code = 64;

bool is_node_number(std::string_view text) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int node = 0;
    for (char c : text) node = node * 10 + (c - '0');
    return node >= 1 && node <= 255;
}

// The heap grows once at the first allocation, in one step big enough for
// a visit's start, not a step per allocation and a shrink between; pages
// of the step never written cost no memory.  Set before the constructors
// of static objects, the first of which allocates.
void grow_heap_in_one_step() { ::mallopt(M_TOP_PAD, 256 * 1024); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const grow_heap_first)() = grow_heap_in_one_step;

}  // namespace

int main(int argc, char** argv) {
    char help_switch[] = "--help";
    char* help_argv[] = {argv[0], help_switch, nullptr};
    if (argc > 1 && std::strcmp(argv[1], "-h") == 0) return answer_version_or_help(2, help_argv, usage_text) ? 0 : 1;
    if (answer_version_or_help(argc, argv, usage_text)) return 0;
    if (argc < 2 || !is_node_number(argv[1])) {
        if (argc < 2)
            std::fputs("castle: no node number given\n\n", stderr);
        else
            std::fprintf(stderr, "castle: %s is no node number\n\n", argv[1]);
        std::fputs(usage_text, stderr);
        return usage_exit_code;
    }
    return castle_main(argc, argv);
}
