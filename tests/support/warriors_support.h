// Helpers for the sage's and the guild's tests: the names the lookup offered,
// and a watch on the player file's lock and the guild's scratch copy at
// every moment the program waits for the caller.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/line.h"
#include "tests/support/harness.h"
#include "tests/support/scripted_line.h"

// The names of "Do you mean NAME? ([Y]/N) : ", in the order offered.
inline std::vector<std::string> offered_names(const std::string& text) {
    std::vector<std::string> names;
    const std::string before = "Do you mean ", after = "? ([Y]/N) : ";
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        std::size_t start = at + before.size();
        std::size_t end = text.find(after, start);
        if (end == std::string::npos) break;
        names.push_back(text.substr(start, end - start));
    }
    return names;
}

// What stood in the host directory each time the program waited for a key.
struct WaitWatch {
    int waits = 0;
    int waits_with_lock = 0;
    std::vector<std::string> scratch_copies;  // CASTLE.DAT at each wait ("" when missing)
};

// The scripted caller's line, looking at the host directory at every wait.
class WatchingBackend : public LineBackend {
public:
    WatchingBackend(ScriptedLine& script, std::filesystem::path directory, WaitWatch& watch)
        : inner_(make_scripted_backend(script)), directory_(std::move(directory)), watch_(watch) {}
    std::size_t receive(std::uint8_t* buffer, std::size_t capacity) override {
        return inner_->receive(buffer, capacity);
    }
    bool transmit(const std::uint8_t* bytes, std::size_t count) override { return inner_->transmit(bytes, count); }
    bool carrier() override { return inner_->carrier(); }
    bool clear_to_send() override { return inner_->clear_to_send(); }
    int wait_fd() override {
        ++watch_.waits;
        if (std::filesystem::exists(directory_ / "PLAYER.DAX")) ++watch_.waits_with_lock;
        watch_.scratch_copies.push_back(file_text(directory_ / "CASTLE.DAT"));
        return inner_->wait_fd();
    }
    void note_wait(bool readable) override { inner_->note_wait(readable); }
    bool ready_now() override { return inner_->ready_now(); }
    void set_rate(long bits_per_second) override { inner_->set_rate(bits_per_second); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<LineBackend> inner_;
    std::filesystem::path directory_;
    WaitWatch& watch_;
};

// Puts the watch behind comm port 1, where the fixture's caller is.
inline void watch_waits(ScriptedLine& script, const std::filesystem::path& directory, WaitWatch& watch) {
    line_attach(1, std::make_unique<WatchingBackend>(script, directory, watch));
}
