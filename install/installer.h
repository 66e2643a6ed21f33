// The installer: configuration, hooking the castle into the host game's list
// of add-on modules and taking it out again.
//
// Both directories are held here only while the installer runs; CASTLE.CFG
// is their store, one copy in the current directory (where every main-menu
// pass starts) and one in the host directory (which the castle reads).
#pragma once

#include <string>

extern std::string install_host_dir;
extern std::string install_castle_dir;

void run_installer();  // the main menu; ends the program with exit code 0
void load_install_config();
void configuration_menu();
void install_addon();
void uninstall_addon();
