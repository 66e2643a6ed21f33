// The spy sockets' directory.
#include "platform/spy/spy_directory.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <algorithm>

namespace {

// FNV-1a: short and stable, and the directory needs no secrecy from its own user.
std::string path_hash(const std::string& path) {
    // The hash names the host's directory for both spy_directory and spy_find_places, so changing
    // either constant would send one looking where the other made nothing. The multiplication
    // wraps modulo 2^64, as unsigned arithmetic does.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminating null; the zero padding keeps the name the same length
    // for a small hash.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// "user bbs (uid 1001)"
std::string owner_words(uid_t uid) { return "user " + spy_user_name(uid) + " (uid " + std::to_string(uid) + ")"; }

// The callers take the mode from lstat, so a link is named as a link and not as what it points to.
const char* kind_words(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISREG(mode)) return "a file";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// A real directory of `owner` alone; otherwise the fault names what is there and whose it is.
bool alone_of(const std::string& path, const struct stat& status, uid_t owner, std::string& fault) {
    // 077 covers the permission bits of group and others: mode 0700 passes, while 0750 leaves 050
    // and fails.
    if (S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & 077) == 0) return true;
    if (status.st_uid != owner || !S_ISDIR(status.st_mode))
        fault = path + ": " + kind_words(status.st_mode) + " of " + owner_words(status.st_uid) +
                ", not a directory of this user's alone; refused";
    else
        fault = path + ": open to others, not a directory of this user's alone (mode 0700); refused";
    return false;
}

// Judges a path by lstat, so a link in its place is refused even when it leads to a good
// directory. With `create` a missing one is made, but only its last component: the parent must
// already exist.
bool ours_alone(const std::string& path, bool create, std::string& fault) {
    struct stat status {};
    // Made only when missing: most nodes find it there.
    bool there = ::lstat(path.c_str(), &status) == 0;
    if (!there && create) {
        if (::mkdir(path.c_str(), 0700) == 0) return true;  // made just now: ours alone
        // EEXIST means another process made the path after the lstat above. It is then looked at
        // again and judged like one that was there from the start.
        if (errno != EEXIST) {
            fault = path + ": cannot be made: " + std::strerror(errno);
            return false;
        }
        there = ::lstat(path.c_str(), &status) == 0;
    }
    if (!there) {
        // errno is still that of the last lstat; without `create`, a missing directory ends here.
        fault = path + ": " + std::strerror(errno);
        return false;
    }
    return alone_of(path, status, ::geteuid(), fault);
}

// The runtime directory the system gives `uid`, or empty.  XDG_RUNTIME_DIR
// is the one environment variable the castle reads: it is how the system
// says where this user's runtime directory is.
std::string runtime_directory(uid_t uid) {
    struct stat status {};
    // The environment speaks only for the user running this process, so for another uid only
    // /run/user is consulted.
    if (uid == ::geteuid()) {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        // A value that is relative, not a directory, another user's or not exactly mode 0700 is
        // passed over, and the /run/user path is tried instead.
        if (given != nullptr && given[0] == '/' && ::stat(given, &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == uid && (status.st_mode & 0777) == 0700)
            return given;
    }
    std::string run = "/run/user/" + std::to_string(uid);
    if (::stat(run.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == uid) return run;
    return "";
}

std::string host_place(const std::string& real_host) { return real_host + "/.castle-spy"; }

std::string default_place(const std::string& real_host) {
    std::string runtime = runtime_directory(::geteuid());
    return runtime.empty() ? host_place(real_host) : runtime + "/castle-spy";
}

// Resolves links and dots, so that every spelling of one host directory gives the same hash and
// the same fallback place. `real` is set only on success.
bool real_host_path(const std::string& host_dir, std::string& real, std::string& fault) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (::realpath(host_dir.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0) {
        fault = "host directory " + host_dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        fault = "host directory " + host_dir + ": not a directory";
        return false;
    }
    real = resolved;
    return true;
}

// One place castle-spy looks in; `owner` is whose nodes it may hold (-1:
// whoever made it, for root's look at the host's own folder).
void look_in(const std::string& place, const std::string& hash, long owner, SpyPlaces& places) {
    uid_t me = ::geteuid();
    struct stat status {};
    std::string fault;
    if (::lstat(place.c_str(), &status) != 0) {
        // EACCES means a directory above the place may not be searched; other errors count as
        // nothing there and are not reported.
        if (errno != EACCES) return;  // no nodes there
        // A place inside another user's directory: that user's.
        for (std::string up = place; up.size() > 1;) {
            // Climbs to the nearest ancestor that can be examined and belongs to someone else:
            // /run/user/1001/castle-spy, then /run/user/1001. The minimum length of 1 keeps the
            // root's slash, which ends the loop.
            up = up.substr(0, std::max<std::size_t>(up.rfind('/'), 1));
            if (::lstat(up.c_str(), &status) == 0 && status.st_uid != me) {
                places.others.push_back(up + ": " + owner_words(status.st_uid) +
                                        "'s; only that user or root can watch the nodes there");
                return;
            }
        }
        return;
    }
    // Settled before `status` is reused below, so for root the hashed directory must have the same
    // owner as the place holding it.
    uid_t wanted = owner >= 0 ? static_cast<uid_t>(owner) : status.st_uid;
    // Another user's directory is expected here and gets its own wording; another user's link or
    // file goes on to alone_of and is reported as refused.
    if (me != 0 && status.st_uid != me && S_ISDIR(status.st_mode)) {
        places.others.push_back(place + ": nodes of " + owner_words(status.st_uid) +
                                "; only that user or root can watch them");
        return;
    }
    if (!alone_of(place, status, me == 0 ? wanted : me, fault)) {
        places.others.push_back(fault);
        return;
    }
    std::string directory = place + "/" + hash;
    // The place exists but holds nothing for this host, which is no fault.
    if (::lstat(directory.c_str(), &status) != 0) return;
    if (!alone_of(directory, status, me == 0 ? wanted : me, fault)) {
        places.others.push_back(fault);
        return;
    }
    places.directories.push_back(directory);
}

}  // namespace

std::string spy_user_name(uid_t uid) {
    // Read here rather than through the name service, which a static program cannot load.
    std::FILE* passwd = std::fopen("/etc/passwd", "re");
    std::string name;
    if (passwd != nullptr) {
        char line[1024];
        while (name.empty() && std::fgets(line, sizeof line, passwd) != nullptr) {
            char* first = std::strchr(line, ':');
            char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
            if (second == nullptr) continue;
            char* end = nullptr;
            unsigned long found = std::strtoul(second + 1, &end, 10);
            // The third field must be a number ending at its colon: "bbs:x:1001:" gives bbs for
            // 1001, while an empty field or "1001x" is skipped.
            if (end != second + 1 && *end == ':' && found == uid) name.assign(line, first);
        }
        std::fclose(passwd);
    }
    return name.empty() ? "uid " + std::to_string(uid) : name;
}

// Checks the place first, then the directory named by the hash inside it, since each level is made
// singly and must be this user's alone. An empty result means `fault` is set.
std::string spy_directory(const std::string& host_dir, bool create, std::string& fault,
                          const std::string& configured) {
    std::string real;
    if (!real_host_path(host_dir, real, fault)) return "";
    std::string place = configured.empty() ? default_place(real) : configured;
    if (!ours_alone(place, create, fault)) return "";
    std::string directory = place + "/" + path_hash(real);
    if (!ours_alone(directory, create, fault)) return "";
    return directory;
}

// Fails only when the host directory cannot be resolved. Places that may not be watched are told
// in places.others, and the search goes on.
bool spy_find_places(const std::string& host_dir, const std::string& configured, SpyPlaces& places,
                     std::string& fault) {
    std::string real;
    if (!real_host_path(host_dir, real, fault)) return false;
    std::string hash = path_hash(real);
    uid_t me = ::geteuid();
    // Root's own runtime directory can come up twice, directly and again in the /run/user loop;
    // without this list its nodes would be listed twice.
    std::vector<std::pair<std::string, long>> looked;  // each place once
    auto look = [&](const std::string& place, long owner) {
        for (const auto& [seen, whose] : looked)
            if (seen == place) return;
        looked.emplace_back(place, owner);
        look_in(place, hash, owner, places);
    };
    // A configured place replaces the usual ones, as it does in spy_directory.
    if (!configured.empty()) {
        look(configured, me == 0 ? -1 : static_cast<long>(me));
        return true;
    }
    if (std::string runtime = runtime_directory(me); !runtime.empty()) look(runtime + "/castle-spy", me);
    // Root watches every user's nodes: each runtime directory of /run/user.
    if (me == 0) {
        // With the error code, a /run/user that cannot be opened gives an empty loop instead of an
        // exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/run/user", error)) {
            std::string name = entry.path().filename().string();
            // Nine digits at most, so the largest, 999999999, fits a 32-bit uid.
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
            uid_t uid = static_cast<uid_t>(std::strtoul(name.c_str(), nullptr, 10));
            // Holds only when the directory belongs to the uid it is named after.
            if (runtime_directory(uid) == entry.path().string()) look(entry.path().string() + "/castle-spy", uid);
        }
    }
    // Looked at even when a runtime directory exists, because default_place falls back to it for a
    // user who has none.
    look(host_place(real), me == 0 ? -1 : static_cast<long>(me));
    return true;
}

std::string spy_socket_path(const std::string& directory, int node) {
    return directory + "/node" + std::to_string(node) + ".sock";
}

// The reverse of spy_socket_path: "node12.sock" gives 12, and a name of another form gives -1.
int spy_node_of_name(const std::string& name) {
    const std::string prefix = "node", suffix = ".sock";
    // The length must exceed 9, that of "node.sock", so at least one digit remains between prefix
    // and suffix.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Five digits at most keep atoi within an int.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
}

// The caller owns the returned descriptor and must close it; on failure the result is -1 with
// errno telling why.
int spy_connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, as the copy below includes the
    // terminating null.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved because close may overwrite the errno of the failed connect, which the caller is
        // to see.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
