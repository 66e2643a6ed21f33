// The sysop's run log: one line per event of a run, appended to one file
// that every node shares (CASTLE.LOG in the add-on's directory unless the
// control file says LOGFILE <path> or NOLOG).
//
// A line is "YYYY-MM-DD HH:MM:SS node N NAME EVENT" and CR LF, NAME the
// caller's name from the drop file without colour codes ("-" before it is
// known).  Each line goes out in one write(2) on a descriptor opened with
// O_APPEND, so the lines of nodes writing at once never mix.  Events before
// the control file has been read wait in memory, so that its LOGFILE and
// NOLOG apply to them; the file is opened once per run.  A log past
// run_log_limit bytes is renamed to its old copy (CASTLE.OLD, or name.old)
// when a run opens it.  A log that cannot be written never stops the game:
// the sysop is told once, on standard error.
#pragma once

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
// The line as written, without its CR LF.
std::string run_log_line(std::string_view node, std::string_view caller, std::string_view event);
