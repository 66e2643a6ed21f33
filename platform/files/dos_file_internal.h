// What the DOS file services' own sources share (private to files/; the
// rest of the system uses dos_file.h): opening a data file without waiting,
// the DOS errors of a failed open or read, and a DOS name taken apart.
#pragma once

#include <sys/stat.h>

#include <fcntl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int open_flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Where a name that resolves below a file points: nothing can be opened or
// created there (path not found).
inline constexpr const char* no_file_path = "/dev/null/NUL";

bool path_exists(const std::string& path);

// The place a run-time error names: the DOS name as given.
std::string place_of(std::string_view dos_name);

// The DOS error for a failed open of `path`.
int open_error(const std::string& path, int error_number, bool writing);

// The DOS error for a failed read.
int read_error(int error_number);

// What tells this file from another made later under the same name.
FileStamp stamp_of(const struct stat& info);

// Opens a data file without waiting: the descriptor of a regular file, or -1
// with the DOS error.  not_a_file tells that something other than a regular
// file or a directory stands there (error 5 then).  `size`, when given,
// gets the file's size at the open, or -1 where the start-up's glance had
// just seen a regular file and no status was asked: a short read is then
// the end.
int open_data_file(const std::string& path, int flags, int& error, bool& not_a_file, long long* size = nullptr);
int open_data_file(const std::string& path, int flags, int& error);

// Opens a data file by its DOS name: by the spelling first, then by the
// resolved name.
int open_dos_file(std::string_view dos_name, int flags, int& error, bool& not_a_file, long long* size = nullptr);
int open_dos_file(std::string_view dos_name, int flags, int& error);

// A DOS name taken apart: its components between separators, whether it is
// taken from the root, whether it ends in a separator.
struct DosName {
    bool absolute = false;
    bool trailing_separator = false;
    std::vector<std::string> components;
};

// False for a name with a NUL in it: it names no file.
bool split_dos_name(std::string_view dos_name, DosName& parts);

void append_component(std::string& path, const std::string& component);

// The start-up's glance at a directory (see begin_directory_glance): its
// entries, names and types as the directory read gives them.  glance_at
// reads the directory when no fresh glance of it is held; glance_if_held
// never reads.  Both give nullptr outside a glance or when the directory
// cannot be read, and the caller then looks for itself.
struct GlanceEntry {
    std::string name;
    unsigned char type;  // DT_REG, DT_LNK, ... (DT_UNKNOWN where the file system tells none)
};
const std::vector<GlanceEntry>* glance_at(const std::string& directory);
const std::vector<GlanceEntry>* glance_if_held(const std::string& directory);
const GlanceEntry* glanced_entry(const std::vector<GlanceEntry>& entries, std::string_view name);
// After this run has made or removed a name: what was glanced is read anew.
void forget_directory_glances();

// The first `count` components resolved; `exact` tells that the result is
// the spelling itself.
std::string resolve_prefix(const DosName& parts, std::size_t count, bool& exact);
