// The spy sockets' directory.
#include "platform/spy_directory.h"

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

namespace {

// FNV-1a: short and stable, and the directory needs no secrecy from its own user.
std::string path_hash(const std::string& path) {
    std::uint64_t hash = 14695981039346656037ull;
    // The unsigned char matters: a signed one would extend bytes from 0x80 up and change the hash.
    // The multiplication wraps modulo 2^64, as the algorithm expects.
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Room for 16 hex digits and the terminating zero; the zero padding gives every name the same
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Accepts a directory only when it is real, owned by the effective user and closed to everybody
// else. lstat does not follow a symbolic link, so a link fails the directory test even when its
// target would pass.
bool ours_alone(const std::string& path, bool create, std::string& fault) {
    struct stat status {};
    // Made only when missing: most nodes find it there.
    bool there = ::lstat(path.c_str(), &status) == 0;
    if (!there && create) {
        if (::mkdir(path.c_str(), 0700) == 0) return true;  // made just now: ours alone
        // EEXIST means somebody made the path between the lstat and the mkdir; it is then looked
        // at again and judged like any that was there before.
        if (errno != EEXIST) {
            fault = path + ": cannot be made: " + std::strerror(errno);
            return false;
        }
        there = ::lstat(path.c_str(), &status) == 0;
    }
    if (!there) {
        fault = path + ": " + std::strerror(errno);
        return false;
    }
    // The mask 077 covers the group's and others' bits: 0750 leaves 050 and is refused, 0700
    // leaves 0.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        fault = path + ": not a directory of this user's alone (mode 0700); refused";
        return false;
    }
    return true;
}

}  // namespace

std::string spy_directory(const std::string& host_dir, bool create, std::string& fault) {
    char real[PATH_MAX];
    // Resolving links and relative parts first gives every spelling of one host directory the same
    // hash. The directory must exist.
    if (::realpath(host_dir.c_str(), real) == nullptr) {
        fault = host_dir + ": " + std::strerror(errno);
        return "";
    }
    std::string base = "/tmp/castle-spy-" + std::to_string(::geteuid());
    // The base is checked or made before the folder in it, because mkdir makes one level only.
    if (!ours_alone(base, create, fault)) return "";
    std::string directory = base + "/" + path_hash(real);
    if (!ours_alone(directory, create, fault)) return "";
    return directory;
}

std::string spy_socket_path(const std::string& directory, int node) {
    return directory + "/node" + std::to_string(node) + ".sock";
}

// Undoes spy_socket_path's naming. The length test asks for at least one character between the two
// parts, so "node.sock" gives -1.
int spy_node_of_name(const std::string& name) {
    const std::string prefix = "node", suffix = ".sock";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Five digits at most keep the number within 99999, which atoi can hold in an int.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
}

// The caller owns the descriptor returned and must close it.
int spy_connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved because close may change errno, and stale_socket decides by ECONNREFUSED.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
