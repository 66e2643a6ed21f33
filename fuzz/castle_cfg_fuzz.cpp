// CASTLE.CFG read from arbitrary bytes, from memory and from the file, as
// the castle and the installer read it.
#include <cstddef>
#include <cstdint>

#include "castle/records/addon_files.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    std::string_view bytes = as_text(data, size);
    std::string host = "unset", castle = "unset";
    parse_config(bytes, host, castle);
    FUZZ_CHECK(host.size() <= directory_capacity && castle.size() <= directory_capacity);

    std::string name = fuzz_write_file("CASTLE.CFG", bytes);
    std::string file_host = "unset", file_castle = "unset";
    int error = 0;
    bool read = true;
    int code = fuzz_run_to_halt([&] { read = try_read_config_file(name, file_host, file_castle, error); });
    FUZZ_CHECK(code == -1);  // a reader that reports, never stops
    // The file and the bytes give the same two directories.
    FUZZ_CHECK(read);
    FUZZ_CHECK(file_host == host && file_castle == castle);

    // What the installer writes reads back as it was written, whenever the
    // directories hold no line end.
    if (host.find_first_of("\r\n") == std::string::npos && castle.find_first_of("\r\n") == std::string::npos) {
        std::string again_host, again_castle;
        parse_config(config_file_bytes(host, castle), again_host, again_castle);
        FUZZ_CHECK(again_host == host && again_castle == castle);
    }
    return 0;
}
