// The add-on's own small files as both programs read and write them: the
// configuration CASTLE.CFG and the date stamp heading the visitor list
// INCASTLE.DAT.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

// CASTLE.CFG: the host directory on line 1, the add-on's on line 2, each
// ending in its separator.  A missing line reads as empty, a longer one is
// cut to 255.
constexpr std::size_t directory_capacity = 255;

void parse_config(std::string_view bytes, std::string& host, std::string& castle);

// The same from the file, reading only its two lines; false with the DOS
// error number, and nothing changed, when it cannot be read.
bool try_read_config_file(std::string_view dos_name, std::string& host, std::string& castle, int& error);
bool read_config_file(std::string_view dos_name, std::string& host, std::string& castle);

// The two lines of the file.
std::string config_file_bytes(std::string_view host, std::string_view castle);

// The visitor list's date stamp: year, month, day and day of the week in
// decimal, run together (5 March 2024, a Tuesday: 2024352).
std::string date_stamp(const DosDate& date);
std::string todays_date_stamp();
