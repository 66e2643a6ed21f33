// The configuration editor: the two directories, saved in both copies of
// CASTLE.CFG when the sysop leaves it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "addon_list.h"
#include "install_config.h"
#include "install_screen.h"
#include "installer.h"
#include "platform/files/dos_file.h"
#include "platform/console/sysop_console.h"

namespace {

void draw_configuration_menu() {
    console_write_line("Configuration Menu");
    write_install_separator();
    write_install_hotkey('V');
    console_write("ask DataFiles Directory: ");
    console_set_colour(colour_light_cyan);
    console_write_typed(install_host_dir);
    console_write_line();
    write_install_hotkey('C');
    console_write("astle of V.A.S.K. Directory: ");
    console_set_colour(colour_light_cyan);
    console_write_typed(install_castle_dir);
    console_write_line();
    console_write_line();
    write_install_hotkey('Q');
    console_write_line("uit to Main Menu");
    console_write_line();
    console_set_colour(colour_green);
    console_write("Your selection : ");
}

// Room is kept for the separator, so a directory always ends in one.
std::string ask_directory(const char* question) {
    console_clear_screen();
    console_write_line(question);
    console_write_line();
    console_write(": ");
    return with_trailing_separator(console_read_line(directory_capacity - 1));
}

// The add-on's directory goes into the host's command line, so one that the
// line cannot carry is refused and the old one kept.
void ask_castle_directory() {
    std::string typed = ask_directory("Please enter the path to your Castle of V.A.S.K. game files.");
    std::string flaw = command_line_flaw(typed);
    if (flaw.empty()) {
        install_castle_dir = typed;
        return;
    }
    refuse_castle_directory(typed, flaw, "It was not taken: choose a directory without it.");
}

// Why the directory cannot take a file, in the system's words: the rewrite
// reports a DOS error number only, so the directory is looked at again; when
// nothing is wrong with it, the write's own failure (a full disk) tells.
std::string refusal_reason(int dos_error, int system_error) {
    std::string directory = resolve_dos_path(install_host_dir);
    struct stat info{};
    if (directory.find('\0') != std::string::npos) return std::strerror(ENOENT);
    if (::stat(directory.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    if (::access(directory.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    if (system_error != 0) return std::strerror(system_error);
    return "DOS error " + std::to_string(dos_error);
}

// A host directory that cannot take the file drops the changes, and says so.
void save_configuration() {
    std::string bytes = config_file_bytes(install_host_dir, install_castle_dir);
    int error = 0;
    errno = 0;
    if (!try_rewrite_file(install_host_dir + "CASTLE.CFG", bytes, error)) {
        int system_error = errno;
        console_clear_screen();
        console_set_colour(colour_light_red);
        console_write("CASTLE.CFG cannot be written in ");
        console_write_typed(install_host_dir);
        console_write_line(": " + refusal_reason(error, system_error) + "; nothing was saved.");
        console_write_line();
        console_set_colour(colour_green);
        press_key_prompt(" Press any key ");
        return;
    }
    rewrite_file("CASTLE.CFG", bytes);
}

}  // namespace

// Without a copy in the host directory the editor starts from what the main
// menu loaded: the current directory's copy, or the defaults when there is none.
void configuration_menu() {
    read_config_file(install_host_dir + "CASTLE.CFG", install_host_dir, install_castle_dir);
    for (;;) {
        console_clear_screen();
        draw_configuration_menu();
        unsigned char key = console_read_key();
        if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 32);
        if (key == 'V') install_host_dir = ask_directory("Please enter the path to your Vaskmire game files.");
        if (key == 'C') ask_castle_directory();
        if (key == 'Q') break;
    }
    console_flush();
    save_configuration();
}
