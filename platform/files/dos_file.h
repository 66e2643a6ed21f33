// DOS file services on Linux.
//
// Names are spelled the DOS way.  A bare name ("PLAYER.DAT") is looked up in
// the current directory; a path built from a configured directory may use '\'
// or '/', and a drive prefix ("C:") is dropped so the rest is taken from the
// root.  Each component that does not exist exactly is matched ignoring case;
// a file that does not exist yet is created with the name as spelled.
//
// A data file is a regular file (or a link to one).  Files are opened without
// waiting and never become the controlling terminal, so a FIFO or a device in
// a data file's place cannot stall the program: a directory cannot be opened,
// and anything else that is no regular file fails its first read or write
// with access denied (5) before a byte moves.
//
// Text lines end in CR LF, LF, or a CR that ends the file; the ending is not
// part of the line.  Lines written end in CR LF.  A line copied from one file
// to another keeps its own ending.
//
// Files are read a piece or a line at a time (FileReader); what must be held
// whole (a list that is rewritten whole, the tools' inputs) is bounded by
// whole_file_limit, beyond which the read is "not enough memory" (8).
//
// A rewrite keeps the file's owner, group, mode and extended attributes (a
// POSIX ACL among them), and a crash at any instant leaves the old or the
// new content.  Where the new copy can be given all of them (the castle is
// root, or owns the file and may keep its group), the rewrite goes through
// a scratch file in the same directory, written and synced completely
// before it is renamed over the old file.  Otherwise (a member of the
// file's group who is not its owner) the file is written in place under a
// rollback journal beside it, "." + name + ".journal": the bytes about to
// be overwritten and the old length, synced before the first write.  Every
// open of the file first plays back a journal a killed writer left (and
// waits for a live one to finish), so the file is seen as before.
//
// A file whose mode does not let the castle write it is access denied (5),
// whoever the castle runs as: a file without any write bit is read-only
// for root too, as DOS's read-only attribute binds everyone.
//
// A rewrite goes through a link only to a regular file.  Scratch files (and
// journals being written) are named "." + name + "." + writer's pid + "." +
// six random letters or digits + ".tmp"; the next rewrite of the same file
// removes those a killed writer left behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/halt.h"  // the DOS error numbers and dos_error_for_errno

// Asked right before a rewrite replaces a file (the rename, or the first
// write in place): 0 to go ahead, or a DOS error number, and then the
// rewrite is abandoned, its scratch copy removed, and it fails with that
// error.  A run that holds locks uses it to make sure they are still its own.
using ReplaceCheck = int (*)();
void set_replace_check(ReplaceCheck check);

// The start-up's glance: from begin_directory_glance() until
// end_directory_glance(), each directory the names lead into is read once
// (again after 50 ms, or after this run made or removed a name through
// these services), and what is found there (a name's spelling, whether a
// journal stands beside a file) is taken from that read, not looked for
// name by name.  Taking a lock file ends the glance: what other programs did
// under the lock is seen by looks of its own.
void begin_directory_glance();
void end_directory_glance();

// What the glance saw at a path, without a look of its own: a regular file
// (not a link), nothing, or unknown (no glance of its directory is held, or
// something else stands there).
enum class GlancedName { unknown, missing, regular_file };
GlancedName glanced_name(const std::string& path);

// The Linux path for a DOS name: the existing file (matched ignoring case
// where needed) or, when none exists, the path to create.
std::string resolve_dos_path(std::string_view dos_name);

// True when the name can be opened for reading: a FIFO or a device counts
// (and then fails its read), so it is never taken for missing and replaced.
bool dos_file_exists(std::string_view dos_name);

struct TextLine {
    std::string text;    // without its line end
    std::string ending;  // "\r\n", "\n"; for the last line also "\r" or "" (none)
};

// The longest line text a reader keeps; the rest of a longer line is
// skipped.  Room for the longest setting a line can give (a device path of
// PATH_MAX bytes behind its keyword) with plenty to spare.
constexpr std::size_t text_line_capacity = 8192;

// The most a whole-file read holds.
constexpr std::size_t whole_file_limit = 16 * 1024 * 1024;

// A file read front to back, a piece or a line at a time; closed when the
// reader goes (a halt included).  A read that fails is a run-time error at
// the name the file was opened by, or, for a reader made with
// stop_on_failure false, the end of the file with the error in failure().
class FileReader {
public:
    explicit FileReader(bool stop_on_failure = true) : stop_on_failure_(stop_on_failure) {}
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False, with the DOS error, when the file cannot be opened (a directory
    // cannot).  Something else that is no regular file opens, and its first
    // read is access denied (5).
    bool try_open(std::string_view dos_name, int& error);
    void open(std::string_view dos_name);  // run-time error on failure

    // Up to `size` bytes; fewer only at the end of the file, 0 there.
    std::size_t read_piece(char* into, std::size_t size);
    // The next line, its text cut to text_line_capacity; false at the end.
    bool read_line(TextLine& line);

    int failure() const { return failure_; }

private:
    std::size_t read_some(char* into, std::size_t size);
    void close();
    bool stop_on_failure_;
    int failure_ = 0;
    int fd_ = -1;
    bool not_a_file_ = false;
    long long unread_ = -1;  // of the size at the open; -1 when unknown (a short read is the end)
    bool at_end_ = false;    // a short read has brought the last of it
    std::string place_;
    std::unique_ptr<char[]> buffer_;  // for lines
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Reading whole files, at most whole_file_limit bytes (error 8 beyond).  The
// try_ forms return false and set error (a DOS error number) instead of
// stopping the program.
bool try_read_file(std::string_view dos_name, std::string& bytes, int& error);
std::string read_file(std::string_view dos_name);  // run-time error on failure
std::vector<TextLine> split_text_lines(std::string_view bytes);

// The first max_lines lines of the file, each cut as a reader cuts it; with
// no count, every line, at most whole_file_limit bytes of them (error 8
// beyond).  Run-time error on failure.
constexpr std::size_t all_lines = static_cast<std::size_t>(-1);
std::vector<TextLine> read_text_lines(std::string_view dos_name, std::size_t max_lines = all_lines);
bool try_read_text_lines(std::string_view dos_name, std::size_t max_lines, std::vector<TextLine>& lines, int& error);

// The last `count` bytes of the file (all of a shorter one).
bool try_read_tail(std::string_view dos_name, std::size_t count, std::string& bytes, int& error);

// One line as written by the programs: the text and CR LF.
std::string dos_line(std::string_view text);

// Appends the bytes to an existing file with one write (error 2 when the file
// is missing).  Run-time error on failure.  Appends of several writers never
// interleave, but the kernel may cut a write at a page boundary when its
// writer is killed inside it: for files that others append to unguarded.
void append_to_file(std::string_view dos_name, std::string_view bytes);

// Appends the bytes by writing the file anew, crash-safe as rewrite_file: a
// kill leaves the file as it was or with all of them.  For a file that one
// writer changes at a time (under its lock).  Error 2 when the file is
// missing; run-time error on failure.
void append_whole(std::string_view dos_name, std::string_view bytes);

// Replaces the file's content crash-safe (creating it when missing).  What
// stands at the name and is no regular file (after following links), or a
// link that leads nowhere, is refused with access denied (5) and left alone.
bool try_rewrite_file(std::string_view dos_name, std::string_view bytes, int& error);
void rewrite_file(std::string_view dos_name, std::string_view bytes);  // run-time error on failure

// Writes an existing file anew, crash-safe, with `bytes` in place of as many
// of its own from `offset` on (the file grows when they reach past its end),
// or behind its end (bytes_at_end).  The file is copied a piece at a time,
// so a file of any size costs little memory.  An offset past the end is
// error 100 (the bytes before it are read on the way to it); a missing file
// error 2.  Run-time error on failure.
constexpr std::uint64_t bytes_at_end = static_cast<std::uint64_t>(-1);
void rewrite_bytes_at(std::string_view dos_name, std::uint64_t offset, std::string_view bytes);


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

// Whether the castle may write the existing file: false with access denied
// (5) when its mode forbids it, or with the open's error when it cannot be
// looked at; true for a missing file (it would be created).
bool try_check_writable(std::string_view dos_name, int& error);

// Whether the castle may read the file: false with its open's or first
// read's DOS error otherwise (file not found (2) for a missing one).  A
// regular file the start-up's glance has seen is asked of the system
// without being opened.
bool try_check_readable(std::string_view dos_name, int& error);

// Exclusive create of an empty file: true when this call made it.
bool create_exclusive(std::string_view dos_name, int& error);

// Whether files can be made where the name points, asked of its directory
// without making one.  The directory is resolved as any name's; the file
// name itself is made up for the question and only named in its error.
// True when this user may add names there; otherwise false with the DOS
// error a create of that name would give, errno left as the question set
// it.
bool try_check_creatable(std::string_view dos_name, int& error);

// What tells a file from another made later under the same name: its inode
// and modification time (all zero when there is none).
struct FileStamp {
    unsigned long long inode = 0;
    long long modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(std::string_view dos_name);
