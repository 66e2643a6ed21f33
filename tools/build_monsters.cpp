// build_monsters: turns the readable monster table into MONSTER.DAT.
//
//   build_monsters monsters.txt MONSTER.DAT
//
// The output is written through a scratch file renamed into place, so a
// failed build never leaves a short MONSTER.DAT behind.
#include <array>
#include <string>

#include "tools/build_file.h"
#include "tools/monster_table.h"

namespace {

std::string monster_file(const std::string& source) {
    std::string bytes;
    for (const MonsterRow& row : parse_monster_table(source)) {
        std::array<std::uint8_t, monster_record_size> record{};
        encode_monster(row.monster, record);
        bytes.append(record.begin(), record.end());
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    return build_file(argc, argv, "build_monsters", "monsters.txt MONSTER.DAT", monster_file);
}
