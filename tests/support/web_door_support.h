// The web door's callers for the tests: a bare WebSocket client on a
// loopback connection (it can break the rules a browser keeps: frames too
// large, a foreign Origin, never reading), and headless Chromium driven
// through tests/support/browser_driver.cjs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/launcher.h"

namespace web_test {

// Deadlines here are sums on this clock. It is steady, so a change of the wall clock neither
// shortens nor stretches a wait.
inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Read only while the caller is constructed; changing the options afterwards has no effect on the
// connection.
struct ClientOptions {
    std::string origin;       // "" sends none
    int receive_buffer = 0;   // SO_RCVBUF before connecting; 0 leaves it
    // Goes into the request line as it stands, so it has to begin with a slash and hold no spaces.
    std::string path = "/door";
};

// The constructor makes the connection and the handshake. After that nothing reads in the
// background: frames are taken in only while expect() or close_code() runs, so a test that calls
// neither is a caller that never reads.
class WebSocketCaller {
public:
    WebSocketCaller(int port, const ClientOptions& options = {}) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connect because TCP settles its window scale during the handshake; a later
        // change could not fully limit what the server may send ahead.
        if (options.receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure upgraded() stays false and the descriptor is left for the destructor to
        // close.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string request = "GET " + options.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!options.origin.empty()) request += "Origin: " + options.origin + "\r\n";
        request += "\r\n";
        send_raw(request);
        long long deadline = now_ms() + scaled_ms(5000);
        while (raw_.find("\r\n\r\n") == std::string::npos && !eof_ && now_ms() < deadline) read_some(50);
        std::size_t end = raw_.find("\r\n\r\n");
        // The header must be complete and the response must begin with the 101 status; a refusal
        // or a timeout leaves upgraded() false.
        upgraded_ = end != std::string::npos && raw_.rfind("HTTP/1.1 101", 0) == 0;
        // Frames may arrive in the same read as the header, so only the header and its blank line
        // are cut off. With no blank line found, everything is dropped.
        raw_.erase(0, end == std::string::npos ? raw_.size() : end + 4);
        // Takes the frames that came along with the header; without this they would wait in raw_
        // until more bytes arrived.
        parse();
    }
    ~WebSocketCaller() { hang_up(); }
    bool upgraded() const { return upgraded_; }

    // A frame as a browser sends it: final, masked.
    void send_frame(int opcode, const std::string& payload) {
        // The high bit marks a final frame, so a binary frame (opcode 2) starts with 0x82.
        std::string frame(1, static_cast<char>(0x80 | opcode));
        std::size_t n = payload.size();
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            // Lengths from 126 to 65535 follow in two bytes, high byte first: 300 is sent as 0xFE,
            // 0x01, 0x2C, where 0xFE is the mask bit plus 126.
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xff);
        } else {
            // From 65536 on the length takes eight bytes, high byte first, announced by 127.
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        }
        // The protocol requires client frames to be masked, but any key will do; a fixed one keeps
        // the sent bytes the same from run to run.
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        send_raw(frame);
    }
    void type(const std::string& keys) { send_frame(2, keys); }

    // Finds text only behind the previous match, so calls must follow the order of the output, and
    // a repeated prompt has to be sent again to match twice. The timeout is scaled here; pass the
    // unscaled value.
    bool expect(const std::string& text, int timeout_ms = 10000) {
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        for (;;) {
            // The search comes before the deadline and end checks, so text that already arrived
            // counts even when the connection has since closed.
            std::size_t found = screen_.find(text, mark_);
            if (found != std::string::npos) {
                mark_ = found + text.size();
                return true;
            }
            if (eof_ || now_ms() >= deadline) return false;
            read_some(50);
        }
    }
    // The close code the server sent (0 for a close frame without one, -1
    // when the connection ended without a close frame or did not end).
    int close_code(int timeout_ms = 10000) {
        // Waits for the end of the connection and not just for the close frame; frames read
        // meanwhile still go to the screen text.
        long long deadline = now_ms() + scaled_ms(timeout_ms);
        while (!eof_ && now_ms() < deadline) read_some(50);
        return eof_ ? close_code_ : -1;
    }
    void hang_up() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& screen() const { return screen_; }

private:
    void send_raw(const std::string& bytes) {
        std::size_t done = 0;
        long long deadline = now_ms() + scaled_ms(5000);
        while (done < bytes.size() && now_ms() < deadline) {
            // Does not block, so a server that stops reading cannot hang the test: a full send
            // buffer leads to the poll below, in steps of 50 ms until the deadline. What is still
            // unsent then is dropped without a report.
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
    void read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, timeout_ms) <= 0) {
            // After hang_up() there is nothing to poll. Without this mark the waiting loops would
            // spin without a pause until their deadlines.
            if (fd_ < 0) eof_ = true;
            return;
        }
        char buffer[16384];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) raw_.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) eof_ = true;
        // Until the handshake is accepted the bytes are HTTP header text and must not be read as
        // frames.
        if (upgraded_) parse();
    }
    // Frames from the server: unmasked.
    void parse() {
        // Takes every complete frame off the front of raw_. An incomplete one stays untouched, and
        // parsing starts again at its first byte when more has come.
        for (;;) {
            if (raw_.size() < 2) return;
            auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw_[i]); };
            int opcode = byte(0) & 0x0f;
            std::size_t length = byte(1) & 0x7f;
            std::size_t at = 2;
            if (length == 126) {
                if (raw_.size() < 4) return;
                // High byte first: 0x01, 0x2C gives 256 + 44 = 300.
                length = (byte(2) << 8) | byte(3);
                at = 4;
            } else if (length == 127) {
                if (raw_.size() < 10) return;
                length = 0;
                for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
                at = 10;
            }
            if (raw_.size() < at + length) return;
            std::string payload = raw_.substr(at, length);
            raw_.erase(0, at + length);
            // Text, binary and continuation payloads are joined in order of arrival, so a message
            // split over frames reads as one text. Other opcodes, such as ping, add nothing.
            if (opcode == 1 || opcode == 2 || opcode == 0) screen_ += payload;
            // Only the first close frame is recorded and answered.
            if (opcode == 8 && close_code_ < 0) {
                // The code is the first two payload bytes, high byte first: 0x03, 0xE8 gives 1000.
                close_code_ = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                                        static_cast<unsigned char>(payload[1])
                                                  : 0;
                send_frame(8, payload.substr(0, 2));  // the close answered, as a browser does
            }
        }
    }
    int fd_ = -1;
    bool upgraded_ = false;
    // Set by the server's close, by a receive error, or by reading after hang_up().
    bool eof_ = false;
    int close_code_ = -1;
    // Received bytes not yet taken; once upgraded, it starts at a frame boundary.
    std::string raw_;
    std::string screen_;
    std::size_t mark_ = 0;
};

// Chromium through playwright-core; "" from missing() when it can run here.
class Browser {
public:
    static std::string modules_dir() { return std::string(CASTLE_SOURCE_DIR) + "/web/node_modules"; }
    static std::string chromium() {
        // A path set in the environment is taken without a check that it can be run.
        if (const char* set = std::getenv("CASTLE_CHROMIUM"); set != nullptr && *set != '\0') return set;
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
            for (const char* name : {"chromium", "chromium-browser"})
                if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
        return "";
    }
    // Returns the first obstacle found as a text fit for a skip message. Call it before
    // constructing a Browser.
    static std::string missing(const std::string& page_dir) {
        if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
        if (chromium().empty()) return "chromium is not installed";
        if (!std::filesystem::exists(modules_dir() + "/playwright-core")) return "no playwright-core (npm ci in web/)";
        if (!std::filesystem::exists(page_dir + "/xterm.js")) return "the page has no xterm.js (npm ci in web/)";
        return "";
    }

    Browser() {
        int in[2], out[2];
        // Close-on-exec keeps the child from holding the parent's pipe ends. The copies dup2 makes
        // onto standard input and output lose the flag, so those two survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::string script = std::string(CASTLE_SOURCE_DIR) + "/tests/support/browser_driver.cjs";
            std::string modules = modules_dir(), browser = chromium();
            ::execlp("node", "node", script.c_str(), modules.c_str(), browser.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        // The driver has to report with a line of its own before the first command. If node could
        // not start, its end of the pipe closes and answer() returns early with an empty line.
        ready_ = answer(scaled_ms(30000)).find("\"ok\":true") != std::string::npos;
    }
    ~Browser() {
        if (pid_ > 0) {
            // Sent even when the driver never became ready, since a child may still be running.
            command(R"({"op":"quit"})", 10000);
            ::close(to_);
            long long deadline = now_ms() + 10000;
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0 && now_ms() < deadline) ::poll(nullptr, 0, 20);
            // Once the loop has reaped the child this returns -1 and not 0, so the kill is reached
            // only while the child still runs.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (from_ >= 0) ::close(from_);
    }
    bool ready() const { return ready_; }

    // The page name chosen here is how later commands address the page. It goes into the JSON
    // unescaped, so it must hold no quotes or backslashes.
    bool open(const std::string& page, int port) {
        return ok(command(R"({"op":"open","page":")" + page + R"(","url":"http://127.0.0.1:)" + std::to_string(port) +
                          "/\"}"));
    }
    // Waits for the text on the page's screen; the screen is kept for messages.
    bool shows(const std::string& page, const std::string& text, int timeout_ms = 10000) {
        // The driver gets the scaled timeout and the wait for its answer is 10 seconds longer, so
        // a text that never shows still yields the driver's own answer for last_answer().
        last_ = command(R"({"op":"wait","page":")" + page + R"(","text":)" + quoted(text) + R"(,"ms":)" +
                            std::to_string(scaled_ms(timeout_ms)) + "}",
                        scaled_ms(timeout_ms) + 10000);
        return ok(last_);
    }
    bool type(const std::string& page, const std::string& text) {
        return ok(command(R"({"op":"type","page":")" + page + R"(","text":)" + quoted(text) + "}"));
    }
    bool press(const std::string& page, const std::string& key) {
        return ok(command(R"({"op":"press","page":")" + page + R"(","key":")" + key + "\"}"));
    }
    bool screenshot(const std::string& page, const std::string& path) {
        return ok(command(R"({"op":"shot","page":")" + page + R"(","path":)" + quoted(path) + "}"));
    }
    bool close(const std::string& page) { return ok(command(R"({"op":"close","page":")" + page + "\"}")); }
    const std::string& last_answer() const { return last_; }

private:
    // Looks only at the start of the line, so the driver must write the ok field first and without
    // spaces.
    static bool ok(const std::string& answer) { return answer.rfind("{\"ok\":true", 0) == 0; }
    // Escapes quotes and backslashes only. The text must hold no line breaks, because a command is
    // exactly one line.
    static std::string quoted(const std::string& text) {
        std::string q = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return q + "\"";
    }
    // Commands and answers are matched by order alone: one line out, one line back. An empty
    // result means no answer, which ok() counts as failure.
    std::string command(const std::string& json, int timeout_ms = 20000) {
        if (!ready_ && pid_ <= 0) return "";
        std::string line = json + "\n";
        if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return answer(timeout_ms);
    }
    std::string answer(int timeout_ms) {
        long long deadline = now_ms() + timeout_ms;
        while (pending_.find('\n') == std::string::npos && now_ms() < deadline) {
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::read(from_, buffer, sizeof buffer);
            // The driver closed its output or the read failed, so waiting longer is pointless.
            if (n <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t end = pending_.find('\n');
        if (end == std::string::npos) return "";
        std::string line = pending_.substr(0, end);
        // Bytes behind the line break stay in pending_ for the next call.
        pending_.erase(0, end + 1);
        return line;
    }
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool ready_ = false;
    std::string pending_;
    std::string last_;
};

}  // namespace web_test
