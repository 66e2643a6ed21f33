// build_monsters: turns the readable monster table into MONSTER.DAT.
//
//   build_monsters monsters.txt MONSTER.DAT
//
// The output is written to a scratch file and renamed into place, so a
// failed build never leaves a short MONSTER.DAT behind.
#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/monster_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_monsters monsters.txt MONSTER.DAT\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::stringstream text;
        text << in.rdbuf();
        std::string bytes;
        for (const MonsterRow& row : parse_monster_table(text.str())) {
            std::array<std::uint8_t, monster_record_size> record{};
            encode_monster(row, record);
            bytes.append(record.begin(), record.end());
        }
        const std::filesystem::path output = argv[2];
        std::filesystem::path scratch = output;
        scratch += ".new";
        {
            std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) throw std::runtime_error("cannot write " + scratch.string());
        }
        std::filesystem::rename(scratch, output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "build_monsters: %s\n", error.what());
        return 1;
    }
    return 0;
}
