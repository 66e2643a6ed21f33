// The sysop's run log: one line per event of a run, appended to one file
// that every node shares (CASTLE.LOG in the add-on's directory unless the
// control file says LOGFILE <path> or NOLOG).
//
// A line is "YYYY-MM-DD HH:MM:SS node N NAME EVENT" and CR LF, NAME the
// caller's name from the drop file without colour codes ("-" before it is
// known).  Each line goes out in one write(2) on a descriptor opened with
// O_APPEND, so the lines of nodes writing at once never mix; a line a full
// disk cut short is followed by a CR LF, so the next line (this run's or a
// later one's) starts on a line of its own.  Events before the control file
// has been read wait in memory, so that its LOGFILE and NOLOG apply to them;
// the file is opened once per run.  A log past run_log_limit bytes is renamed
// to its old copy (CASTLE.OLD, or name.old) when a run opens it, under a lock
// on the log, so that two nodes never both move one; an old copy that cannot
// be replaced (a directory) is told to the sysop, on standard error and in
// the log.  A log that cannot be written never stops the game: it must be a
// regular file (or a link to one) and is opened and written without waiting;
// otherwise the sysop is told once, on standard error, and the run goes on
// without it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t run_log_limit = 1024 * 1024;

// Before door_open: the path of the log unless the control file names one.
void run_log_set_default_path(const std::string& path);
// LOGFILE and NOLOG.
void run_log_set_path(const std::string& path);
void run_log_turn_off();

// The node and the caller's name shown in each line.
void run_log_set_node(const std::string& node);
void run_log_set_caller(const std::string& name);

// Appends one event (held until the log is opened).
void run_log_event(std::string_view event);
// An event that ends the run: the exit handler then adds no "leave" line,
// and a later end (the carrier loss a failed line leads to) is left out.
void run_log_end(std::string_view event);
bool run_log_end_written();

// Opens the log (once per run) and writes what waited; called when the
// control file has been read and at every end of the program.
void run_log_open();
// Closes the log; the next run (a test's) starts afresh.
void run_log_reset();

// The old copy's name for a log name: CASTLE.LOG -> CASTLE.OLD, else + ".old".
std::string run_log_old_name(const std::string& path);
// The steps of run_log_open, for the tests of nodes meeting in them.
// The log opened for appending, or -1 with `why` said in words.
// `status`, when given, gets the opened file's status.
int run_log_open_file(const std::string& path, std::string& why, struct stat* status = nullptr);
// Moves the log of `fd` aside when it is past the limit: returns `fd` to go
// on writing, or -1 when it was closed because another file is now at `path`
// (open it again); `warning` says why a big log could not be moved.
// `status` is the file's status as its open found it (else it is asked).
int run_log_rotate(int fd, const std::string& path, std::string& warning, const struct stat* status = nullptr);
// Called between a rotation's checks and its rename (a test delays a node there).
void run_log_set_rotation_hook(void (*hook)());

// The line as written, without its CR LF.
std::string run_log_line(std::string_view node, std::string_view caller, std::string_view event);
