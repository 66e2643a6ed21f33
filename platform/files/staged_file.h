// A file replaced in steps, for a change that spans two files (in two
// directories, perhaps on two file systems) and must land in both or in
// neither.
//
// The new content is first made ready in a scratch file beside the file
// (written and synced, with the file's mode and owner), and the old content
// is kept reachable under a second name, a hard link, which costs no data
// blocks.  Then each step is one rename, which needs no room on the disk:
// the new content put in place, or, when the other file's change failed,
// the old content put back.  Where the file is a link, the file it leads to
// is the one replaced, with its scratch and its second name beside it.
#pragma once

#include <string>
#include <string_view>

struct StagedFile {
    std::string path;     // the file itself (a link followed)
    std::string scratch;  // the new content, until put in place
    std::string backup;   // the old content, until let go
};

// Where the file, its scratch and its second name lie; nothing is touched.
StagedFile staged_file_names(std::string_view dos_name, std::string_view scratch_name, std::string_view backup_name);

// Writes and syncs `bytes` into the scratch (replacing what stood there),
// then makes the second name a link to the file as it is.  False with the
// DOS error when either fails; the second name is then absent.
bool try_stage_file(const StagedFile& staged, std::string_view bytes, int& error);

// The scratch renamed over the file.
bool try_put_staged_in_place(const StagedFile& staged, int& error);

// The old content renamed back over the file, and its second name gone;
// no second name, nothing to put back.
bool try_put_backup_back(const StagedFile& staged, int& error);

// The second name erased: the old content goes with it.
bool try_let_backup_go(const StagedFile& staged, int& error);

bool backup_exists(const StagedFile& staged);
