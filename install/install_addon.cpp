// Installing: the castle's entry in the host's list, the announcement in the
// daily news if the sysop wants it, and a visitor list of a past day.
#include <string>

#include "addon_list.h"
#include "date_stamp.h"
#include "install_config.h"
#include "install_screen.h"
#include "installer.h"
#include "platform/files/dos_file.h"
#include "platform/console/sysop_console.h"

namespace {

constexpr std::string_view news_separator = "`.                                `2-`0=`2-`0=`2-`0=`2-";

void announce_in_news() {
    append_lines(install_host_dir + "LOGNOW.TXT",
                 {"`.  King Forlorn II bids all to travel to his Castle for trading and other",
                  "`.  Warrior-like pursuits!", news_separator});
}

}  // namespace

void install_addon() {
    console_clear_screen();
    if (!read_config_file(install_host_dir + "CASTLE.CFG", install_host_dir, install_castle_dir)) {
        console_clear_screen();
        console_write_line("You're not configured properly! Please redo your config!");
        console_write_line();
        press_key_prompt(" Press any key ");
        return;
    }
    // A directory the host's command line cannot carry would list a castle
    // the host cannot start: refused before anything is written.
    std::string flaw = command_line_flaw(install_castle_dir);
    if (!flaw.empty()) {
        refuse_castle_directory(install_castle_dir, flaw, "Nothing was installed. Please redo your config!");
        return;
    }
    console_write_line("Now installing The Castle of VASK!");
    console_flush();
    append_lines(install_host_dir + "3RDPARTY.DAT", {castle_command_line(install_castle_dir), castle_menu_text}, true);
    console_write_line();
    console_write_line("Finished!");

    console_write_line();
    console_write_line("Would you like for this IGM to be announced in the Daily Happenings?");
    console_write("([Y]/N) :");
    unsigned char key = console_read_key();
    if (key != 'N' && key != 'n') announce_in_news();

    rewrite_file(install_host_dir + "INCASTLE.DAT", dos_line(install_date_stamp));
    console_write_line();
    press_key_prompt(" Press any key to continue ");
}
