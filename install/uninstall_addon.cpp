// Uninstalling: every entry of the castle taken out of the host's list.
//
// The list is never rewritten from empty.  The list without the castle's
// entries is built in memory, kept in TEMP.DAT, and put in place of
// 3RDPARTY.DAT whole (a scratch copy synced, then renamed over it, keeping
// its mode and owner), so a crash or a full disk at any instant leaves the
// host's list either as it was or as it should be, never cut short.  Being
// held whole, the list may be at most whole_file_limit bytes long.
#include <string>

#include "addon_list.h"
#include "install_config.h"
#include "install_screen.h"
#include "installer.h"
#include "platform/files/dos_file.h"
#include "platform/console/sysop_console.h"

void uninstall_addon() {
    console_clear_screen();
    console_flush();
    // Without its configuration there is nothing to go by: a run-time error.
    // Only its two lines are read.
    std::string config;
    for (const TextLine& line : read_text_lines(install_host_dir + "CASTLE.CFG", 2)) config += line.text + line.ending;
    parse_config(config, install_host_dir, install_castle_dir);
    console_set_colour(colour_white);
    console_write_line("Now uninstalling The Castle of V.A.S.K. :(");
    console_write_line();
    console_set_colour(colour_red);
    console_flush();

    std::string list_name = install_host_dir + "3RDPARTY.DAT";
    std::string kept = without_entries(read_file(list_name), castle_command_line(install_castle_dir));
    rewrite_file("TEMP.DAT", kept);
    rewrite_file(list_name, kept);
    console_write_line("DONE!");
    create_empty_file("TEMP.DAT");

    console_write_line();
    console_set_colour(colour_green);
    press_key_prompt(" Press Any key to Continue ");
}
