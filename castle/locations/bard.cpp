// Orvald, the bard of the palace: a song or a tale, and nothing in the
// caller's record or on disk changes for either.
#include <string_view>

#include "shared/colour_text.h"
#include "locations.h"
#include "shared/menu.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

constexpr const char* greeting[] = {
    "\"Welcome traveler to the Palace of King Forlorn II. I hope your stay here",
    "is very enjoyable. What would you have of me today O' wise one?\"",
};
constexpr const char* song_opening[] = {
    "\"There once was a bard from Nantucket\"",
    "\"No...wait...maybe I won't sing THAT one.\"",
};
constexpr const char* verse[] = {
    "\"A warrior rode out for the wyrm\"",
    "\"With a lance and a jaw set firm,\"",
    "\"But it yawned at the gate,\"",
    "\"So he fled to scrub plate\"",
    "\"In the kitchens, a ten-winter term.\"",
};
constexpr const char* after_the_song[] = {
    "Orvald bows so low that his hat falls into the soup. A few diners clap",
    "politely, the King snores on his throne, and at the back of the hall a",
    "kitchen boy holding a very clean plate turns bright red.",
};
// Colour codes in the tale take effect: the Jeweler, the buttons, One-Eye
// and the Ashwyrm stand out of the light green speech.
constexpr const char* tale[2][3] = {
    {"\"Oh, the usual. I tried to sell my second-best lute to the `#Jeweler`0, but",
     "she called me a friggin wacko and paid me in `$three brass buttons`0. I wrote",
     "her a ballad about it, and she has since nailed her door shut."},
    {"\"Then `%One-Eye`0 asked me to sing for his recruits at the Training Grounds.",
     "He says they fight twice as hard now, if only to get away from me. The King",
     "wants me to try my songs on the `4Ashwyrm`0 next. I said I would think on it.\""},
};

// The bard's screens have their titles in light cyan.
constexpr int bard_title_colour = 11;

void sing_a_song() {
    write_title("Orvald sings a tune", bard_title_colour);
    door_set_colour(10, 0);
    write_lines(song_opening);
    door_write_line("");
    write_lines(verse);
    door_write_line("");
    door_set_colour(2, 0);
    write_lines(after_the_song);
    door_write_line("");
    wait_for_key_prompt();
}

void tell_a_tale() {
    write_title("Orvald tells his tale", bard_title_colour);
    door_set_colour(10, 0);
    for (const auto& paragraph : tale) {
        for (const char* line : paragraph) write_coloured_line(line);
        door_write_line("");
    }
    wait_for_key_prompt();
}

constexpr MenuEntry bard_menu[] = {
    {'A', "sk the Bard to sing a song", sing_a_song},
    {'I', "nquire about things he's been doing", tell_a_tale},
    {'L', "eave the Bard to his music", nullptr},
};

void draw_bard() {
    write_title("Orvald, The Bard", bard_title_colour);
    door_set_colour(10, 0);
    write_lines(greeting);
    door_write_line("");
    write_menu_entries(bard_menu);
    door_write_line("");
    door_write("What wilt thou do : ");
}

}  // namespace

void visit_bard() { run_location(draw_bard, bard_menu); }
