// The sysop's installer for the castle, run on the BBS machine's console.
#include <unistd.h>

#include "install/installer.h"
#include "platform/sysop_console.h"

int main() {
    console_open(STDIN_FILENO, STDOUT_FILENO);
    run_installer();
}
