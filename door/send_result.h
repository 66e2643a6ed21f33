// What became of a byte a serial driver was given to send.
//
// A driver never ends the run itself: it reports, and the door's send path
// decides.  A byte that waited while the carrier went is dropped and the run
// goes on (its next look at the line ends it); a wait that passed its bound
// cannot go on, and the door ends the run as on carrier loss.
#pragma once

#include <cstdint>

enum class SendResult : std::uint8_t {
    sent,          // on its way (a port that is not open takes nothing and reports this too)
    carrier_gone,  // the carrier went while the byte waited: it is dropped
    timed_out,     // the wait to send passed its bound without progress
};
