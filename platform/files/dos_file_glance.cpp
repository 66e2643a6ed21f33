// The start-up's glance at its directories: each directory's entries read
// once and kept for a short while, so that the many names the start-up
// looks for (its files, their journals, their spellings) cost no look each.
#include "platform/files/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos_file_internal.h"

namespace {

// Longer than any start-up takes, even under an emulator; short enough that
// what other nodes do meanwhile is seen as it would be by a look of its own.
constexpr long long glance_lifetime_ms = 50;

struct Glance {
    std::string directory;
    std::vector<GlanceEntry> entries;
    long long taken_ms = 0;
};

bool glancing = false;
std::vector<Glance> glances;

long long monotonic_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The entries read straight into a buffer: no directory stream to set up.
bool read_entries(const std::string& directory, std::vector<GlanceEntry>& entries) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) char buffer[16384];
    bool ok = true;
    for (;;) {
        ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            entries.push_back({entry->d_name, entry->d_type});
        }
    }
    ::close(fd);
    return ok;
}

Glance* held_glance(const std::string& directory) {
    if (!glancing) return nullptr;
    long long now = monotonic_ms();
    for (Glance& g : glances)
        if (g.directory == directory) return now - g.taken_ms <= glance_lifetime_ms ? &g : nullptr;
    return nullptr;
}

}  // namespace

void begin_directory_glance() {
    glancing = true;
    glances.clear();
}

void end_directory_glance() {
    glancing = false;
    glances.clear();
}

void forget_directory_glances() { glances.clear(); }

const std::vector<GlanceEntry>* glance_if_held(const std::string& directory) {
    Glance* g = held_glance(directory);
    return g == nullptr ? nullptr : &g->entries;
}

const std::vector<GlanceEntry>* glance_at(const std::string& directory) {
    if (!glancing) return nullptr;
    if (Glance* g = held_glance(directory)) return &g->entries;
    std::erase_if(glances, [&](const Glance& g) { return g.directory == directory; });
    Glance fresh{directory, {}, monotonic_ms()};
    if (!read_entries(directory, fresh.entries)) return nullptr;
    glances.push_back(std::move(fresh));
    return &glances.back().entries;
}

const GlanceEntry* glanced_entry(const std::vector<GlanceEntry>& entries, std::string_view name) {
    for (const GlanceEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}
