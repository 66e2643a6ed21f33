// The sysop's installer for the castle, run on the BBS machine's console.
#include <unistd.h>

#include "installer.h"
#include "platform/halt.h"
#include "platform/sysop_console.h"

int main() {
    install_out_of_memory_handler();
    console_open(STDIN_FILENO, STDOUT_FILENO);
    run_installer();
}
