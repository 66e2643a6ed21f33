// build_monsters: turns the readable monster table into MONSTER.DAT.
//
//   build_monsters monsters.txt MONSTER.DAT
//
// The output is written through a scratch file renamed into place, so a
// failed build never leaves a short MONSTER.DAT behind.
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/dos_file.h"
#include "tools/monster_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_monsters monsters.txt MONSTER.DAT\n");
        return 2;
    }
    try {
        std::string source;
        int error = 0;
        if (!try_read_file(argv[1], source, error))
            throw std::runtime_error(std::string("cannot read ") + argv[1] + " (DOS error " + std::to_string(error) + ")");
        std::string bytes;
        for (const MonsterRow& row : parse_monster_table(source)) {
            std::array<std::uint8_t, monster_record_size> record{};
            encode_monster(row, record);
            bytes.append(record.begin(), record.end());
        }
        if (!try_rewrite_file(argv[2], bytes, error))
            throw std::runtime_error(std::string("cannot write ") + argv[2] + " (DOS error " + std::to_string(error) + ")");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "build_monsters: %s\n", error.what());
        return 1;
    }
    return 0;
}
