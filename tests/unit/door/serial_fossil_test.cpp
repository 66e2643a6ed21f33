// The FOSSIL and DigiBoard drivers over the emulated interrupt 14h
// services: rate codes, identification texts, open and its failures,
// XFOSSIL, and bytes both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/drivers/digiboard_driver.h"
#include "door/drivers/fossil_driver.h"
#include "platform/base/clock.h"
#include "platform/base/halt.h"
#include "platform/lines/line.h"
#include "platform/pc/int14_digiboard.h"
#include "platform/pc/int14_fossil.h"
#include "platform/pc/power_on.h"
#include "tests/support/serial_doubles.h"
#include "tests/support/scripted_line.h"

namespace {

// Exercises the FOSSIL and DigiBoard drivers against emulated interrupt 14h services, with a
// scripted line behind COM1. A driver call goes through the service's entry to the line, where a
// recorder keeps the rate that was set; a log hooked on the FOSSIL entry shows which functions
// were called and with what registers. Selecting a port reads the service's identification, so
// tests that change the text select again. Service flags, identification and clock are global and
// are put back around each test.
class SerialInt14 : public ::testing::Test {
protected:
    void SetUp() override {
        halt_throws = true;
        reset_exit_handlers();
        line_detach_all();
        power_on();
        fossil_driver_reset();
        digiboard_driver_reset();
        fossil_service_installed = true;
        digiboard_service_installed = true;
        // Has to be set explicitly because a power-on keeps whatever identification was last
        // given.
        fossil_service_set_identification(fossil_service_default_identification());
        freeze_clock(2024, 3, 5, 12, 0, 0);
        script = ScriptedLine{};
        script.hold_carrier = true;
        line = attach_rate_recording(1, make_scripted_backend(script));
    }
    void TearDown() override {
        line_detach_all();
        // Uses the plain power-on and not the fixture's own, so the log does not stay hooked after
        // the test.
        pc_power_on();
        fossil_service_installed = true;
        digiboard_service_installed = true;
        fossil_service_set_identification(fossil_service_default_identification());
        reset_exit_handlers();
        unfreeze_clock();
        halt_throws = false;
    }

    // The machine as at power-on, with the log on the FOSSIL's entry.
    static void power_on() {
        pc_power_on();
        // Must follow the power-on, which puts the services back on their entries and would unhook
        // a log installed earlier.
        hook_fossil_service_log();
    }

    static bool called(std::uint8_t function) {
        const std::vector<std::uint8_t>& f = fossil_service_log.functions;
        return std::find(f.begin(), f.end(), function) != f.end();
    }

    // The attached backend works on this very object: tests change input and carrier after
    // attaching and read output from it. It must therefore outlive the attachment, which TearDown
    // ends.
    ScriptedLine script;
    RateRecordingLine* line = nullptr;  // COM1, the rate the services set
};

TEST_F(SerialInt14, FossilRateCodes) {
    // One rate with the code expected from a FOSSIL that is not BNU, the code expected from BNU,
    // and whether BNU needs its extra registers.
    struct Case {
        std::int32_t rate;
        std::uint8_t other;
        std::uint8_t bnu;
        bool bnu_extension;
    };
    // Up to 9600 only the listed rates have their own code; 110, 7200, zero and negative values
    // fall back to 0x03. Above 9600 the codes cover ranges, so 9601 shares 0x03 with 19200 and
    // 19201 shares 0x23 with 38400. From 38401 the upper codes reuse those of low rates: 57600
    // gives 0x43, the same as 300, while BNU gets 0x63 and the extension flag to tell them apart.
    const Case cases[] = {
        {300, 0x43, 0x43, false},      {600, 0x63, 0x63, false},     {1200, 0x83, 0x83, false},
        {2400, 0xA3, 0xA3, false},     {4800, 0xC3, 0xC3, false},    {9600, 0xE3, 0xE3, false},
        {9601, 0x03, 0x03, false},     {14400, 0x03, 0x03, false},   {19200, 0x03, 0x03, false},
        {19201, 0x23, 0x23, false},    {38400, 0x23, 0x23, false},   {38401, 0x43, 0x63, true},
        {57600, 0x43, 0x63, true},     {57601, 0x63, 0x83, true},    {76800, 0x63, 0x83, true},
        {76801, 0x83, 0x83, true},     {115200, 0x83, 0x83, true},   {2147483647, 0x83, 0x83, true},
        {110, 0x03, 0x03, false},      {7200, 0x03, 0x03, false},    {0, 0x03, 0x03, false},
        {-2400, 0x03, 0x03, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FossilRateCode other = fossil_rate_code(c.rate, false);
        EXPECT_EQ(other.al, c.other);
        // Without BNU the extension stays off at any rate in the table, even where the code is
        // reused.
        EXPECT_FALSE(other.bnu_extension);
        FossilRateCode bnu = fossil_rate_code(c.rate, true);
        EXPECT_EQ(bnu.al, c.bnu);
        EXPECT_EQ(bnu.bnu_extension, c.bnu_extension);
    }
}

TEST_F(SerialInt14, FossilRateReachesTheServiceWithTheBnuRegisters) {
    struct Case {
        const char* identification;
        std::int32_t rate;
        std::uint8_t al;
        // One expected value for both BX and CX: 27100 when the extension is used, otherwise 0.
        std::uint16_t bx_cx;
        long line_rate;
    };
    const Case cases[] = {
        {"Our FOSSIL", 57600, 0x43, 0, 57600},
        {"Our FOSSIL", 2400, 0xA3, 0, 2400},
        {"BNU 1.70 test driver", 57600, 0x63, 27100, 57600},
        {"BNU 1.70 test driver", 115200, 0x83, 27100, 115200},
        {"BNU 1.70 test driver", 19200, 0x03, 0, 19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identification) + " " + std::to_string(c.rate));
        // Starts each case with the services and the log as at power-on. The identification has to
        // be set before the select below, since that is when the driver learns whether it faces
        // BNU.
        power_on();
        fossil_service_set_identification(c.identification);
        fossil_select(1);
        // In these cases BNU is recognised by a text that begins with those letters.
        EXPECT_EQ(fossil_is_bnu(), std::string(c.identification).find("BNU") == 0);
        ASSERT_TRUE(fossil_open(1, false));
        fossil_set_rate(1, c.rate);
        EXPECT_EQ(fossil_service_log.rate_code, c.al);
        EXPECT_EQ(fossil_service_log.rate_bx, c.bx_cx);
        EXPECT_EQ(fossil_service_log.rate_cx, c.bx_cx);
        // Checks the far end as well: the service must turn code and registers back into the rate
        // asked for, such as 0x63 with 27100 into 57600.
        EXPECT_EQ(line->rate, c.line_rate);
    }
}

TEST_F(SerialInt14, FossilIdentificationIsTheTextUpToItsZeroAtMost61) {
    fossil_select(1);
    EXPECT_EQ(fossil_identification(), fossil_service_default_identification());
    EXPECT_FALSE(fossil_is_bnu());

    fossil_service_set_identification(std::string(80, 'F'), true);
    fossil_select(1);
    // The service offers 80 characters, and the driver keeps the first 61.
    EXPECT_EQ(fossil_identification(), std::string(61, 'F'));

    // Joined from pieces so the zero becomes part of the string; the driver must stop there and
    // not show what follows.
    fossil_service_set_identification(std::string("short") + '\0' + "hidden");
    fossil_select(1);
    EXPECT_EQ(fossil_identification(), "short");
}

TEST_F(SerialInt14, FossilOpenDeinitialisesThenInitialises) {
    fossil_select(1);
    EXPECT_TRUE(fossil_open(1, false));
    // 0x1B comes from the select; the open then adds 0x05 before 0x04, which clears an earlier
    // session before starting a new one.
    EXPECT_EQ(fossil_service_log.functions, (std::vector<std::uint8_t>{0x1B, 0x05, 0x04}));
    EXPECT_TRUE(fossil_service_dtr(1));
    fossil_close(1);
    EXPECT_EQ(fossil_service_log.functions.back(), 0x05);

    struct Case {
        const char* what;
        bool installed;
        int port;
    };
    // Driver ports count from 1 to 4, so 0 and 5 lie just outside. Port 2 is within range but
    // fails because SetUp attaches a line to COM1 alone.
    const Case failures[] = {{"no FOSSIL", false, 1}, {"no line behind COM2", true, 2}, {"port 0", true, 0},
                             {"port 5", true, 5}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        fossil_service_installed = c.installed;
        EXPECT_FALSE(fossil_open(c.port, false));
        fossil_service_installed = true;
    }
}

TEST_F(SerialInt14, PowerOnKeepsTheMakeUpAndPutsTheServicesBackOnTheirEntries) {
    fossil_service_set_identification("BNU 1.70 test driver");
    // Calls the plain power-on, because the fixture's version would hook the log again and hide
    // what is being tested.
    pc_power_on();
    EXPECT_EQ(fossil_int14, fossil_service);
    EXPECT_EQ(digiboard_int14, digiboard_service);
    fossil_select(1);
    EXPECT_EQ(fossil_identification(), "BNU 1.70 test driver");
    EXPECT_TRUE(fossil_service_log.functions.empty());  // the log was unhooked
    digiboard_select(1);
    EXPECT_EQ(digiboard_identification(), digiboard_service_name() + " " + digiboard_service_version() + ", " +
                                              digiboard_service_board_type());
}

TEST_F(SerialInt14, XfossilOnlyPurges) {
    script.input = "ab";
    fossil_select(1);
    // Asking for a waiting byte moves 'a' from the line into the FOSSIL, while 'b' stays on the
    // line out of the purge's reach.
    EXPECT_TRUE(fossil_byte_waiting(1));  // 'a' is held by the FOSSIL
    EXPECT_TRUE(fossil_open(1, true));
    fossil_set_rate(1, 2400);
    fossil_close(1);
    // Neither 0x05 nor 0x04 appears: with the second argument true, the open only purges, and the
    // rate change and the close add no call to the log.
    EXPECT_EQ(fossil_service_log.functions, (std::vector<std::uint8_t>{0x1B, 0x09, 0x0A}));
    // The rate asked for never reached the line, which still shows the recorder's initial 0.
    EXPECT_EQ(line->rate, 0);
    EXPECT_EQ(fossil_take(1), 'b');  // the purge dropped what had come in
}

TEST_F(SerialInt14, FossilBytesBothWays) {
    // 0xFF is included in both directions to show that it passes as ordinary data and is not taken
    // for an error or an end mark.
    script.input = "k\xFF";
    fossil_select(1);
    ASSERT_TRUE(fossil_open(1, false));
    for (char c : std::string("out\xFF")) fossil_send(1, static_cast<std::uint8_t>(c));
    fossil_drain(1);
    EXPECT_EQ(script.output, "out\xFF");
    EXPECT_TRUE(fossil_byte_waiting(1));
    EXPECT_EQ(fossil_take(1), 'k');
    EXPECT_EQ(fossil_take(1), 0xFF);
    EXPECT_FALSE(fossil_byte_waiting(1));
    EXPECT_TRUE(fossil_carrier(1));
    fossil_send(1, 'x');
    // The 'x' is still held by the service, so the discard drops it; the flush that follows would
    // bring it out if it had survived.
    fossil_discard(1);
    line_flush(1);
    EXPECT_EQ(script.output, "out\xFF");
    script.carrier = false;
    EXPECT_FALSE(fossil_carrier(1));
}

TEST_F(SerialInt14, DigiBoardIdentificationOpenAndRate) {
    digiboard_select(1);
    EXPECT_EQ(digiboard_identification(), digiboard_service_name() + " " + digiboard_service_version() + ", " +
                                              digiboard_service_board_type());
    EXPECT_TRUE(digiboard_open(1));
    digiboard_set_rate(1, 38400);
    EXPECT_EQ(line->rate, 38400);
    // 115200 is above 65535, so a driver that passed the rate in a single 16-bit register would
    // set 49664 instead.
    digiboard_set_rate(1, 115200);  // more than 16 bits
    EXPECT_EQ(line->rate, 115200);

    EXPECT_FALSE(digiboard_open(2));  // no line behind COM2
    EXPECT_FALSE(digiboard_open(0));
    // Port 1 opened a moment ago, so this failure can come only from the absent service.
    digiboard_service_installed = false;
    EXPECT_FALSE(digiboard_open(1));
}

TEST_F(SerialInt14, DigiBoardBytesBothWays) {
    script.input = "q";
    ASSERT_TRUE(digiboard_open(1));
    for (char c : std::string("board\xFF")) digiboard_send(1, static_cast<std::uint8_t>(c));
    digiboard_drain(1);
    EXPECT_EQ(script.output, "board\xFF");
    EXPECT_TRUE(digiboard_byte_waiting(1));
    EXPECT_EQ(digiboard_take(1), 'q');
    EXPECT_FALSE(digiboard_byte_waiting(1));
    EXPECT_EQ(digiboard_take(1), 0);  // nothing: the timeout bit, not a byte
    digiboard_send(1, 'x');
    digiboard_discard(1);
    line_flush(1);
    EXPECT_EQ(script.output, "board\xFF");
    EXPECT_TRUE(digiboard_carrier(1));
    script.carrier = false;
    EXPECT_FALSE(digiboard_carrier(1));
}

TEST_F(SerialInt14, ServicesAnswerBadPortsAndFunctionsHarmlessly) {
    // DX counts ports from zero, so 4 is the first value past COM4; the other two are the largest
    // byte and the largest word.
    for (std::uint16_t dx : {std::uint16_t{4}, std::uint16_t{0xFF}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(dx);
        for (int function = 0; function < 0x20; ++function) {
            Int14Registers r;
            r.ax = make_word(static_cast<std::uint8_t>(function), 0);
            r.dx = dx;
            // For the FOSSIL it is enough that each call returns; its answer is not checked,
            // unlike the DigiBoard's, which must have FFh in AH.
            fossil_service(r);
            Int14Registers d;
            d.ax = make_word(static_cast<std::uint8_t>(function), 0);
            d.dx = dx;
            digiboard_service(d);
            EXPECT_EQ(high_byte(d.ax), 0xFF);
        }
    }
    Int14Registers info;
    info.ax = make_word(0x1B, 0);
    info.cx = 4;  // a buffer shorter than the information
    std::uint8_t small[4] = {};
    info.buffer = small;
    fossil_service(info);
    // AX reports the four bytes that fitted in the buffer, so the service must limit its copy to
    // CX.
    EXPECT_EQ(info.ax, 4);
    EXPECT_EQ(small[0], 19);
}

}  // namespace
