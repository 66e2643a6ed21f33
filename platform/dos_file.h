// DOS file services on Linux.
//
// Names are spelled the DOS way.  A bare name ("PLAYER.DAT") is looked up in
// the current directory; a path built from a configured directory may use '\'
// or '/', and a drive prefix ("C:") is dropped so the rest is taken from the
// root.  Each component that does not exist exactly is matched ignoring case;
// a file that does not exist yet is created with the name as spelled.
//
// Text lines end in CR LF or LF when read (the CR is not part of the line);
// lines written end in CR LF.  A line copied from one file to another keeps
// its own ending.
//
// Every rewrite goes through a scratch file in the same directory, written
// and synced completely before it is renamed over the old file, which keeps
// its mode and owner: a crash at any instant leaves the old or the new file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Linux path for a DOS name: the existing file (matched ignoring case
// where needed) or, when none exists, the path to create.
std::string resolve_dos_path(std::string_view dos_name);

// True when the file can be opened for reading.
bool dos_file_exists(std::string_view dos_name);

// The DOS error number for an errno value (2, 3, 5, 101 ...).
int dos_error_for_errno(int error_number, bool writing = false);

struct TextLine {
    std::string text;    // without its line end
    std::string ending;  // "\r\n", "\n" or "" for a last line without one
};

// Reading whole files.  The try_ forms return false and set error (a DOS
// error number) instead of stopping the program.
bool try_read_file(std::string_view dos_name, std::string& bytes, int& error);
std::string read_file(std::string_view dos_name);  // run-time error on failure
std::vector<TextLine> split_text_lines(std::string_view bytes);
std::vector<TextLine> read_text_lines(std::string_view dos_name);  // run-time error on failure

// One line as written by the programs: the text and CR LF.
std::string dos_line(std::string_view text);

// Appends the bytes to an existing file with one write (error 2 when the file
// is missing).  Run-time error on failure.
void append_to_file(std::string_view dos_name, std::string_view bytes);

// Replaces the file's content crash-safe (creating it when missing).
bool try_rewrite_file(std::string_view dos_name, std::string_view bytes, int& error);
void rewrite_file(std::string_view dos_name, std::string_view bytes);  // run-time error on failure

// Creates an empty file, or empties an existing one, crash-safe.
void create_empty_file(std::string_view dos_name);

// Erases the file.  A file that is already gone is no error for try_erase.
bool try_erase_file(std::string_view dos_name, int& error);
void erase_file(std::string_view dos_name);  // run-time error on failure

// Fixed-size records: reading record `index` needs the file to hold it
// (error 100 otherwise); writing replaces the record in place with one write,
// so the file is never left short.
void read_record(std::string_view dos_name, long index, std::uint8_t* record, std::size_t size);
void write_record(std::string_view dos_name, long index, const std::uint8_t* record, std::size_t size);
long record_count(std::string_view dos_name, std::size_t size);  // run-time error when missing

// Exclusive create of an empty file: true when this call made it.
bool create_exclusive(std::string_view dos_name, int& error);
