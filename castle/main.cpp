// The castle program: one caller, one node.
//
// `castle --help` and `castle --version` answer on standard output and end
// with exit code 0 before anything is opened; every other first argument is
// the node number the host game passes.
#include "castle.h"
#include "castle/program_info.h"

namespace {

constexpr const char* usage_text =
    "usage: castle NODE [/switches]\n"
    "       castle --help | --version\n"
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
    "Exit code 0 when the caller leaves (or loses the carrier, runs out of time\n"
    "or is thrown out); otherwise the number of the run-time error reported.\n";

}  // namespace

int main(int argc, char** argv) {
    if (answer_version_or_help(argc, argv, usage_text)) return 0;
    return castle_main(argc, argv);
}
