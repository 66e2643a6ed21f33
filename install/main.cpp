// The sysop's installer for the castle, run on the BBS machine's console.
//
// `install --help` and `install --version` answer on standard output and end
// with exit code 0; the installer itself takes no arguments.
#include <unistd.h>

#include "installer.h"
#include "castle/records/program_info.h"
#include "platform/base/halt.h"
#include "platform/console/sysop_console.h"

namespace {

constexpr const char* usage_text =
    "usage: install\n"
    "       install --help | --version\n"
    "\n"
    "The sysop's installer, run in the host game's directory.  Menu keys: C the\n"
    "configuration (the host game's directory and the add-on's, saved in\n"
    "CASTLE.CFG there and here), I install (the castle's entry in 3RDPARTY.DAT,\n"
    "the announcement in LOGNOW.TXT), U uninstall, Q quit.  With standard input\n"
    "not a terminal every byte is a key and a path is a line, e.g.\n"
    "  printf 'CV/srv/vask\\nC/opt/castle\\nQIYxQ' | install\n";

}  // namespace

int main(int argc, char** argv) {
    if (answer_version_or_help(argc, argv, usage_text)) return 0;
    install_out_of_memory_handler();
    console_open(STDIN_FILENO, STDOUT_FILENO);
    run_installer();
}
