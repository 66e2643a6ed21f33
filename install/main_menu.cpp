// The installer's main menu, and the fresh visitor list left on quitting.
#include <string>

#include "date_stamp.h"
#include "install_config.h"
#include "install_screen.h"
#include "installer.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"
#include "platform/console/sysop_console.h"

// Runs the main menu: each pass clears the screen, loads the two directories afresh, draws the
// entries and acts on one key. The directories are globals shared with the menu's actions, so a
// change that did not reach the current directory's CASTLE.CFG is lost at the next pass. Q leaves
// the loop, rewrites the visitor list in the host directory and halts.
std::string install_host_dir;
std::string install_castle_dir;

namespace {

struct MenuEntry {
    char letter;
    const char* text;
    bool space_after;
};
constexpr MenuEntry main_menu_entries[] = {
    {'C', "onfiguration menu (DO THIS FIRST!)", false},
    {'I', "nstall Castle of V.A.S.K.", false},
    {'U', "ninstall Castle of V.A.S.K. :(", true},
    {'Q', "uit install program", true},
};

void draw_main_menu() {
    console_set_colour(colour_red);
    console_write_line();
    console_write_line("Castle of V.A.S.K");
    console_set_colour(colour_white);
    console_write_line();
    console_write_line("Installation Menu");
    write_install_separator();
    for (const MenuEntry& entry : main_menu_entries) {
        write_install_hotkey(entry.letter);
        console_write_line(entry.text);
        if (entry.space_after) console_write_line();
    }
    console_set_colour(colour_green);
    console_write_line();
    console_write("Please make your selection: ");
}

}  // namespace

void load_install_config() {
    // On a failed read both directories are replaced, so the pair is not left half loaded.
    if (!read_config_file("CASTLE.CFG", install_host_dir, install_castle_dir)) {
        install_host_dir = default_host_directory();
        install_castle_dir = default_castle_directory();
    }
}

void run_installer() {
    for (;;) {
        console_clear_screen();
        load_install_config();
        draw_main_menu();
        unsigned char key = console_read_key();
        // Lower case lies 32 above upper case: 'q' (113) becomes 'Q' (81). A key that matches no
        // entry just redraws the menu.
        if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 32);
        if (key == 'I') install_addon();
        if (key == 'U') uninstall_addon();
        if (key == 'C') configuration_menu();
        if (key == 'Q') break;
    }
    // The shell's prompt, or the end of a log, starts on a line of its own.
    console_write_line();
    // The day's visitor list starts empty, whatever the date.
    console_flush();
    // The file name is joined on directly, so the directory loaded in the last pass must end in a
    // separator.
    rewrite_file(install_host_dir + "INCASTLE.DAT", dos_line(todays_date_stamp()));
    halt(0);
}
