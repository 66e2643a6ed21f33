// The roll of knights, KNIGHT.DAT, from arbitrary bytes: looked up, struck
// from and put on by a dubbing for a caller whose real name is the input's first line.
// Every line that is not the one struck stays as it was, endings included.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "castle/castle.h"
#include "castle/records/knights.h"
#include "castle/records/player_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/dos_file.h"

namespace {

std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t lines_naming(const std::vector<TextLine>& lines, const std::string& name) {
    std::size_t count = 0;
    for (const TextLine& line : lines) count += line.text == name;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_begin_run();
    fuzz_clear_directory();
    std::string_view roll = as_text(data, size);
    std::vector<TextLine> before = split_text_lines(roll);
    // A real name has at most 50 characters and no line end.
    std::string name = before.empty() ? "" : before[0].text.substr(0, 50);
    fuzz_write_file("KNIGHT.DAT", roll);
    castle_state = CastleState{};
    castle_dir = fuzz_directory() + "/";
    player = PlayerRecord{};
    player.real_name = name;

    bool knight = false;
    FUZZ_CHECK(fuzz_run_to_halt([&] { knight = is_knight(); }) == -1);
    FUZZ_CHECK(knight == (lines_naming(before, name) > 0));

    FUZZ_CHECK(fuzz_run_to_halt([] { strike_from_roll(); }) == -1);
    std::string struck = file_bytes("KNIGHT.DAT");
    std::vector<TextLine> after = split_text_lines(struck);
    std::size_t named = lines_naming(before, name);
    FUZZ_CHECK(lines_naming(after, name) == (named == 0 ? 0 : named - 1));
    FUZZ_CHECK(after.size() == before.size() - (named == 0 ? 0 : 1));
    if (named == 0) FUZZ_CHECK(struck == roll);

    // A dubbing of this visit goes on the roll with the record (written
    // here by nothing), unless the caller is on the roll still.
    castle_state.dubbed_this_visit = true;
    FUZZ_CHECK(fuzz_run_to_halt([] { write_record_with_roll([] {}); }) == -1);
    std::string added = file_bytes("KNIGHT.DAT");
    if (lines_naming(after, name) > 0) {
        FUZZ_CHECK(added == struck);
        return 0;
    }
    FUZZ_CHECK(added.compare(0, struck.size(), struck) == 0);
    std::vector<TextLine> last = split_text_lines(added);
    FUZZ_CHECK(!last.empty() && last.back().text == name && last.back().ending == "\r\n");
    FUZZ_CHECK(last.size() == after.size() + 1);
    return 0;
}
