// Rewrites in place under a rollback journal, for a data file the castle may
// write but cannot replace with a copy of the same owner and group; and the
// copying of a file's extended attributes onto its new copy.
//
// The journal "." + name + ".journal" beside the file's name holds the old
// length and the old bytes of the one range a rewrite changes (a header of
// 40 bytes: magic, old length, range offset, range length, checksum, then
// the bytes).  It is written under a scratch name, synced and linked to its
// name whole, so a journal at the name is complete unless the disk lost
// it; the writer holds an exclusive flock on it until it is erased.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/dos_file.h"

// The journal's path for a data file's path.
std::string journal_path_of(const std::string& path);

// Plays back the journal a killed writer left beside the file at `path`
// (its old bytes put back, cut to its old length), then erases it; a
// journal that does not check out was left before the file was touched and
// is only erased.  A live writer's journal is waited for.  True when the
// file stands whole; false with the DOS error when a journal is there and
// cannot be played back.
bool settle_journal(const std::string& path, int& error);

// Writes `bytes` at `offset` of the open file `fd` (read-write, of the
// status `old`), then cuts it to `new_size` when that is shorter, under a
// journal beside `path`.  `check` is asked once the journal stands, before
// the first write.  False with the DOS error, the file as it was.
bool rewrite_in_place(const std::string& path, int fd, const struct stat& old, std::uint64_t offset,
                      std::string_view bytes, std::uint64_t new_size, ReplaceCheck check, int& error);

// Gives `to` the extended attributes of `from` (a POSIX ACL is one) and
// takes away those `from` lacks: false when one could not be set.
bool copy_extended_attributes(int from, int to);

// Removes the scratch files that killed writers left for `base` in
// `directory` (see dos_file.h).
void remove_stale_scratch_files(const std::string& directory, const std::string& base);

// Writes all of the bytes, at the descriptor's offset or at `offset`.
bool write_all(int fd, std::string_view bytes);
bool write_all_at(int fd, std::string_view bytes, std::uint64_t offset);

// The directory's entries synced (after a rename, link or erase).
void sync_directory(const std::string& directory);

// The directory and the last component of a path.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);
