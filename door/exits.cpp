// The ends from inside a read or write, and the runtime's exit handler.
//
// A run that ends with a write error tells the caller so in one line, sent
// as ordinary output before the exit handler drains and drops the line; a
// line already gone, or one that hung up, is sent nothing, and nothing here
// can end the run a second time (no carrier exit from this send).
#include "exits.h"

#include "door/door.h"
#include "door_internal.h"
#include "door_settings.h"
#include "line_setup.h"
#include "run_ends.h"
#include "run_log.h"
#include "serial.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/spy/spy_node.h"
#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

std::string minutes_text(long minutes) { return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes"); }

std::string minutes_used_text() { return minutes_text(door_elapsed_seconds() / 60) + " used"; }

void door_note_visit_saved() { door_state.visit_saved = true; }

namespace {

// Whether an end cut the visit short or came after the game had kept it.
std::string visit_saved_text() { return door_state.visit_saved ? ", after the visit was saved" : ""; }

}  // namespace

namespace {

void end_for_carrier_loss() {
    screen_write("\r\n");
    screen_write("Carrier Dropped, returning to BBS.");
    // The sysop sees it before the terminal is given back.
    terminal_present();
    spy_node_flush();
    bool send_failed = door_settings.comm_port != 0 && line_failed(caller_line_port());
    run_log_end(std::string(send_failed ? "carrier lost: a send to the caller failed (the line is gone, or nothing was taken within the send bound), " : "carrier lost, ") +
                minutes_used_text() + visit_saved_text());
    // Nothing more reaches a caller who is gone.
    if (door_state.port_opened) serial_discard();
    halt(0);
}

void end_for_time_out() {
    run_log_end("time used up: " + minutes_text(door_settings.minutes_allowed + door_state.time_adjustment) +
                " allowed, " + minutes_used_text() + visit_saved_text());
    door_write_line("");
    halt(0);
}

}  // namespace

void install_door_exits() { set_run_ends(end_for_carrier_loss, end_for_time_out); }

void sysop_eject() {
    run_log_end("ejected by the sysop, " + minutes_used_text() + visit_saved_text());
    door_write_line("");
    door_write_line("");
    door_set_colour(15, 0);
    door_write("The SYSOP has terminated the game and is returning you to the BBS!");
    give_up_time_slice();
    line_flush_all();
    terminal_present();
    spy_node_flush();  // the viewers see it too
    delay_ms(500);
    give_up_time_slice();
    halt(0);
}

namespace {

std::string write_error_notice =
    "The program could not save what you did: a write failed (the disk may be full). Tell the sysop.";

}  // namespace

void door_set_write_error_notice(std::string_view text) { write_error_notice = text; }

void tell_caller_of_write_error() {
    if (!door_state.opened) return;
    std::string text = "\r\n" + write_error_notice + "\r\n";
    local_write(text);
    if (door_settings.local_mode || !door_state.port_opened || hangup_signalled) return;
    if (line_failed(caller_line_port()) || !serial_carrier()) return;
    SendResult result = SendResult::sent;
    serial_send_text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), result);
}

void door_exit_handler() {
    delay_watch = nullptr;  // the drain and the close below must not end the program again
    if (door_state.opened && !run_log_end_written()) run_log_end("leave, " + minutes_used_text());
    run_log_open();
    if (!door_settings.local_mode && door_state.port_opened) {
        serial_drain();
        if (!door_settings.fossil_set_up_outside) serial_close();
        door_state.port_opened = false;
    }
    line_flush_all();
    line_detach_all();
    spy_node_stop();  // the socket goes with the run
    if (text_screen.text_mode != door_state.text_mode_at_open) screen_set_text_mode(door_state.text_mode_at_open);
    screen_set_cursor_shape(6, 7);
    screen_show_cursor(true);
}
