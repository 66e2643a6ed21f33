// The installer's menus and configuration editor fed arbitrary keys and
// lines on standard input, as a script, in a host directory of the run's
// own with the castle already configured (host/ and castle/ below it).
//
// The installer acts on the directories the sysop types, and an empty one
// is the root: the keys are kept inside the run's directory by taking the
// bytes that make a path leave it ('/', '\', ':', '.' and NUL) as '_', and
// by typing a letter before every line end, so no typed directory is empty.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "castle/records/addon_files.h"
#include "fuzz/fuzz_support.h"
#include "install/install_config.h"
#include "install/installer.h"
#include "platform/files/dos_file.h"
#include "platform/console/sysop_console.h"

namespace {

void write_bytes(const std::string& name, std::string_view bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string other_entry = "BANK.EXE *\r\nThe `2Bank\r\n";

std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string confined_keys(const std::uint8_t* data, std::size_t size) {
    std::string keys;
    keys.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '/' || c == '\\' || c == ':' || c == '.' || c == '\0') c = '_';
        if (c == '\r' || c == '\n') keys += 'd';
        keys += c;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    fuzz_clear_directory();
    ::mkdir("host", 0755);
    ::mkdir("castle", 0755);
    std::string config = config_file_bytes("host/", "castle/");
    write_bytes("CASTLE.CFG", config);
    write_bytes("host/CASTLE.CFG", config);
    write_bytes("host/3RDPARTY.DAT", other_entry);
    write_bytes("host/LOGNOW.TXT", "");
    std::string keys_file = fuzz_write_file("keys", confined_keys(data, size));

    int input = ::open(keys_file.c_str(), O_RDONLY | O_CLOEXEC);
    int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        KeepSanitizerSignals keep;
        console_open(input, output);
    }
    int code = fuzz_run_to_halt([] { run_installer(); });
    // The end of the input, or Q: the installer always ends with exit code 0
    // unless a file it needs cannot be read or written.
    FUZZ_CHECK(code >= 0);
    // The other module's entry is never lost, whatever was installed or
    // taken out, and the list ends its last line.
    std::string list = file_bytes("host/3RDPARTY.DAT");
    FUZZ_CHECK(list.compare(0, other_entry.size(), other_entry) == 0);
    FUZZ_CHECK(list.size() >= 2 && list.compare(list.size() - 2, 2, "\r\n") == 0);
    ::close(input);
    ::close(output);
    return 0;
}
