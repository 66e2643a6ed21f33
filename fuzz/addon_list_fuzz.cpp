// The host's list of add-on modules, 3RDPARTY.DAT, from arbitrary bytes:
// taking the castle's entries out (in memory, and by the uninstaller on the
// file, as the sysop runs it) and appending an entry.  Every other line is
// kept byte for byte and no castle entry is left.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "castle/records/addon_files.h"
#include "fuzz/fuzz_support.h"
#include "install/addon_list.h"
#include "install/installer.h"
#include "platform/files/dos_file.h"
#include "platform/console/sysop_console.h"

namespace {

const std::string castle_dir = "castle/";

std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& name, std::string_view bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    fuzz_clear_directory();
    std::string_view list = as_text(data, size);
    const std::string key = castle_command_line(castle_dir);

    std::string kept = without_entries(list, key);
    FUZZ_CHECK(kept.size() <= list.size());
    for (const TextLine& line : split_text_lines(kept)) FUZZ_CHECK(line.text != key);
    // A list without the castle's entry is kept whole.
    if (list.find(key) == std::string_view::npos) FUZZ_CHECK(kept == list);

    // The uninstaller on the file: the list on disk becomes the same.
    write_bytes("CASTLE.CFG", config_file_bytes("", castle_dir));
    write_bytes("3RDPARTY.DAT", list);
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        KeepSanitizerSignals keep;
        console_open(input, output);
    }
    install_host_dir.clear();
    install_castle_dir = castle_dir;
    int code = fuzz_run_to_halt([] { uninstall_addon(); });
    FUZZ_CHECK(code == 0);  // the end of the input at the closing key prompt
    FUZZ_CHECK(file_bytes("3RDPARTY.DAT") == kept);
    ::close(input);
    ::close(output);

    // An entry appended starts on a line of its own, after every byte there was.
    append_lines("3RDPARTY.DAT", {key, castle_menu_text});
    std::string after = file_bytes("3RDPARTY.DAT");
    std::string entry = dos_line(key) + dos_line(castle_menu_text);
    FUZZ_CHECK(after.size() >= kept.size() + entry.size());
    FUZZ_CHECK(after.compare(0, kept.size(), kept) == 0);
    FUZZ_CHECK(after.compare(after.size() - entry.size(), entry.size(), entry) == 0);
    std::vector<TextLine> lines = split_text_lines(after);
    FUZZ_CHECK(lines.size() >= 2 && lines[lines.size() - 2].text == key);
    return 0;
}
