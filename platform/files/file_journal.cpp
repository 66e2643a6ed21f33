// Rewrites in place under a rollback journal (see file_journal.h), and the
// copying of extended attributes.
#include "platform/files/file_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "dos_file_internal.h"

namespace {

constexpr char journal_magic[8] = {'C', 'S', 'T', 'L', 'J', 'R', 'N', 'L'};
constexpr std::size_t header_size = 40;
constexpr std::size_t piece_size = 65536;
constexpr int settle_tries = 8;  // journals replaced under a waiting reader
constexpr int lock_step_ms = 10;

struct JournalHeader {
    std::uint64_t old_size = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t checksum = 0;
};

void put_u64(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_u32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get_u64(const unsigned char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

std::uint32_t get_u32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// FNV-1a over the header's fields and the saved bytes.
constexpr std::uint32_t checksum_start = 2166136261u;

std::uint32_t checksum_of(std::uint32_t sum, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// The header's first 32 bytes (magic and fields) for `header`.
void pack_fields(const JournalHeader& header, unsigned char* out) {
    std::memcpy(out, journal_magic, sizeof journal_magic);
    put_u64(out + 8, header.old_size);
    put_u64(out + 16, header.offset);
    put_u64(out + 24, header.length);
}

bool read_all_at(int fd, unsigned char* into, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A writer holds its journal's lock for the few milliseconds its rewrite
// takes; one that was stopped holds it until it runs again.  The wait goes
// in steps of the program's own delay, so it hears a hang-up as every
// other wait does instead of sleeping in the lock through it.
bool lock_exclusively(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        delay_ms(lock_step_ms);
    }
}

// The journal's header when it checks out: magic, a range inside the old
// length, the journal's size, the checksum over it all.
bool read_journal_header(int journal, const struct stat& info, JournalHeader& header) {
    unsigned char raw[header_size];
    if (info.st_size < static_cast<off_t>(header_size) || !read_all_at(journal, raw, header_size, 0)) return false;
    if (std::memcmp(raw, journal_magic, sizeof journal_magic) != 0) return false;
    header.old_size = get_u64(raw + 8);
    header.offset = get_u64(raw + 16);
    header.length = get_u64(raw + 24);
    header.checksum = get_u32(raw + 32);
    if (header.offset > header.old_size || header.length > header.old_size - header.offset ||
        header.length != static_cast<std::uint64_t>(info.st_size) - header_size)
        return false;
    std::uint32_t sum = checksum_of(checksum_start, raw, 32);
    std::vector<unsigned char> piece(piece_size);
    for (std::uint64_t at = 0; at < header.length;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, header.length - at));
        if (!read_all_at(journal, piece.data(), n, header_size + at)) return false;
        sum = checksum_of(sum, piece.data(), n);
        at += n;
    }
    return sum == header.checksum;
}

// Puts the journal's old bytes back into the file and cuts it to its old
// length, synced.  errno tells why when it fails.
bool play_back(int journal, const JournalHeader& header, int fd) {
    std::vector<unsigned char> piece(piece_size);
    for (std::uint64_t at = 0; at < header.length;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, header.length - at));
        if (!read_all_at(journal, piece.data(), n, header_size + at)) {
            errno = EIO;
            return false;
        }
        if (!write_all_at(fd, std::string_view(reinterpret_cast<const char*>(piece.data()), n), header.offset + at))
            return false;
        at += n;
    }
    return ::ftruncate(fd, static_cast<off_t>(header.old_size)) == 0 && ::fdatasync(fd) == 0;
}

void erase_journal(const std::string& journal_path) {
    forget_directory_glances();
    ::unlink(journal_path.c_str());
    sync_directory(directory_of(journal_path));
}

// What is done with one journal found at the name: 1 settled (played back
// or erased), 0 gone meanwhile (look again), -1 failed.
int settle_open_journal(const std::string& path, const std::string& journal_path, int journal, int& error) {
    if (!lock_exclusively(journal)) {
        error = dos_access_denied;
        return -1;
    }
    // The lock is ours once its writer has ended; by then it may have
    // erased the journal, or another may stand at the name.
    struct stat info{}, named{};
    if (::fstat(journal, &info) != 0 || ::stat(journal_path.c_str(), &named) != 0 || named.st_ino != info.st_ino ||
        named.st_dev != info.st_dev)
        return 0;
    if (!S_ISREG(info.st_mode)) {
        error = dos_access_denied;
        return -1;
    }
    JournalHeader header;
    if (read_journal_header(journal, info, header)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat data{};
        bool ok = fd >= 0 && ::fstat(fd, &data) == 0 && S_ISREG(data.st_mode) && play_back(journal, header, fd);
        int saved = errno;
        if (fd >= 0) ::close(fd);
        if (!ok) {
            error = dos_error_for_errno(saved, true);
            if (error == dos_file_not_found) error = dos_access_denied;
            return -1;
        }
    }
    erase_journal(journal_path);
    return 1;
}

}  // namespace

std::string journal_path_of(const std::string& path) {
    std::string directory = directory_of(path);
    return (directory == "/" ? "" : directory) + "/." + base_name_of(path) + ".journal";
}

bool settle_journal(const std::string& path, int& error) {
    std::string journal_path = journal_path_of(path);
    // Within the start-up's glance, a journal that is not among the
    // directory's entries is not there.
    if (const std::vector<GlanceEntry>* entries = glance_at(directory_of(journal_path)))
        if (glanced_entry(*entries, base_name_of(journal_path)) == nullptr) return true;
    for (int tries = 0; tries < settle_tries; ++tries) {
        int journal = ::open(journal_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (journal < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return true;
            error = dos_access_denied;  // one is there that cannot be read
            return false;
        }
        int settled = settle_open_journal(path, journal_path, journal, error);
        ::close(journal);
        if (settled != 0) return settled > 0;
    }
    return true;  // writers follow each other: each leaves the file whole
}

bool rewrite_in_place(const std::string& path, int fd, const struct stat& old, std::uint64_t offset,
                      std::string_view bytes, std::uint64_t new_size, ReplaceCheck check, int& error) {
    const std::string directory = directory_of(path), base = base_name_of(path);
    const std::string journal_path = journal_path_of(path);
    remove_stale_scratch_files(directory, base);
    forget_directory_glances();
    std::string scratch = (directory == "/" ? "" : directory) + "/." + base + "." + std::to_string(::getpid()) +
                          ".XXXXXX.tmp";
    int journal = ::mkstemps(scratch.data(), 4);
    if (journal < 0) {
        error = dos_error_for_errno(errno, true);
        if (error == dos_file_not_found) error = dos_path_not_found;
        return false;
    }
    auto fail = [&](int code, bool linked) {
        if (linked) erase_journal(journal_path);
        ::unlink(scratch.c_str());
        ::close(journal);
        error = code;
        return false;
    };

    // The old bytes of what changes: the range written, and what a
    // shorter file loses.
    JournalHeader header;
    std::uint64_t old_size = static_cast<std::uint64_t>(old.st_size);
    header.old_size = old_size;
    header.offset = std::min(offset, old_size);
    std::uint64_t end = new_size < old_size ? old_size : std::min(old_size, offset + bytes.size());
    header.length = end - header.offset;
    unsigned char raw[header_size] = {};
    pack_fields(header, raw);
    std::uint32_t sum = checksum_of(checksum_start, raw, 32);
    std::vector<unsigned char> piece(piece_size);
    lock_exclusively(journal);  // a fresh file: nobody else holds it
    for (std::uint64_t at = 0; at < header.length;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, header.length - at));
        if (!read_all_at(fd, piece.data(), n, header.offset + at)) return fail(dos_read_past_end, false);
        sum = checksum_of(sum, piece.data(), n);
        if (!write_all_at(journal, std::string_view(reinterpret_cast<const char*>(piece.data()), n), header_size + at))
            return fail(dos_error_for_errno(errno, true), false);
        at += n;
    }
    put_u32(raw + 32, sum);
    if (!write_all_at(journal, std::string_view(reinterpret_cast<const char*>(raw), header_size), 0))
        return fail(dos_error_for_errno(errno, true), false);
    // It holds the file's bytes: no wider open than the file, and readable
    // by the group that shares the file, whose members may play it back.
    if (::fchown(journal, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not one of the file's group: the journal stays the writer's own.
    }
    ::fchmod(journal, (old.st_mode & 0660) | 0600);
    if (::fsync(journal) != 0) return fail(dos_error_for_errno(errno, true), false);

    // Linked to its name only when whole; one left by another is settled
    // first.
    bool linked = false;
    for (int tries = 0; tries < settle_tries && !linked; ++tries) {
        if (::link(scratch.c_str(), journal_path.c_str()) == 0) {
            linked = true;
            break;
        }
        if (errno != EEXIST) return fail(dos_error_for_errno(errno, true), false);
        int settle_error = 0;
        if (!settle_journal(path, settle_error)) return fail(settle_error, false);
    }
    if (!linked) return fail(dos_access_denied, false);
    ::unlink(scratch.c_str());
    sync_directory(directory);

    if (check != nullptr) {
        int refused = check();
        if (refused != 0) return fail(refused, true);
    }
    bool written = write_all_at(fd, bytes, offset) &&
                   (new_size >= old_size || ::ftruncate(fd, static_cast<off_t>(new_size)) == 0) &&
                   ::fdatasync(fd) == 0;
    if (!written) {
        int saved = errno;
        // Put back at once what went in; if even that fails, the journal
        // stays for the next open to play back.
        if (!play_back(journal, header, fd)) {
            ::close(journal);
            error = dos_error_for_errno(saved, true);
            return false;
        }
        return fail(dos_error_for_errno(saved, true), true);
    }
    erase_journal(journal_path);
    ::close(journal);
    return true;
}

bool copy_extended_attributes(int from, int to) {
    auto names_of = [](int fd, std::vector<std::string>& names) {
        names.clear();
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;  // none on this file system
        std::string list(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0) return false;  // grown meanwhile: not copied whole
        list.resize(static_cast<std::size_t>(size));
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    };
    std::vector<std::string> wanted, present;
    if (!names_of(from, wanted) || !names_of(to, present)) return false;
    // Those the new copy got from its directory (a default ACL) and the old
    // file lacks.
    for (const std::string& name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string& name : wanted) {
        ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (size < 0) return false;
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
    }
    return true;
}
