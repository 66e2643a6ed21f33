// The 8250 UARTs of the emulated PC, one per comm port, with the port's line
// behind each.
//
// Registers from the base address: 0 receive buffer / transmit holding (the
// divisor's low byte with the divisor-latch bit set), 1 interrupt enable (the
// divisor's high byte), 2 interrupt identification (a write goes to a 16550's
// FIFO control and is ignored: the FIFOs stay off), 3 line control, 4 modem
// control, 5 line status, 6 modem status, 7 scratch.
//
// The line side is the comm port's backend (platform/line.h).  A byte
// written to the transmit holding register goes to line_put and the register
// is empty again at once; only while the line has failed does the byte stay
// in it.  Received bytes come from line_receive, one each time
// hardware_service() samples the lines and only into an empty receive
// buffer register, so a caller's bytes wait in the line rather than being
// lost at the UART; the receive ring of the driver is where bytes are lost
// when the program leaves them unread.  The modem status follows
// line_carrier (DCD, DSR) and line_clear_to_send (CTS) at every read of the
// register and at every sample, which raise the modem-status interrupt on a
// change.
// The interrupt line is driven when an enabled condition is pending and OUT2
// is on, as on the PC.  A new divisor sets the line's rate (115200 /
// divisor).
#pragma once

#include <cstdint>

constexpr int uart8250_count = 4;

// Register offsets and bits the drivers use.
constexpr std::uint16_t uart_data = 0;
constexpr std::uint16_t uart_interrupt_enable = 1;
constexpr std::uint16_t uart_interrupt_id = 2;
constexpr std::uint16_t uart_line_control = 3;
constexpr std::uint16_t uart_modem_control = 4;
constexpr std::uint16_t uart_line_status = 5;
constexpr std::uint16_t uart_modem_status = 6;
constexpr std::uint16_t uart_scratch = 7;

constexpr std::uint8_t ier_received = 0x01;
constexpr std::uint8_t ier_transmit_empty = 0x02;
constexpr std::uint8_t ier_line_status = 0x04;
constexpr std::uint8_t ier_modem_status = 0x08;

constexpr std::uint8_t iir_none = 0x01;
constexpr std::uint8_t iir_modem_status = 0x00;
constexpr std::uint8_t iir_transmit_empty = 0x02;
constexpr std::uint8_t iir_received = 0x04;
constexpr std::uint8_t iir_line_status = 0x06;

constexpr std::uint8_t lcr_divisor_latch = 0x80;

constexpr std::uint8_t mcr_dtr = 0x01;
constexpr std::uint8_t mcr_rts = 0x02;
constexpr std::uint8_t mcr_out2 = 0x08;

constexpr std::uint8_t lsr_data_ready = 0x01;
constexpr std::uint8_t lsr_overrun = 0x02;
constexpr std::uint8_t lsr_transmit_empty = 0x20;
constexpr std::uint8_t lsr_idle = 0x40;

constexpr std::uint8_t msr_cts = 0x10;
constexpr std::uint8_t msr_dsr = 0x20;
constexpr std::uint8_t msr_dcd = 0x80;

// All four at power-on, wired to the standard addresses and lines.
void uart8250_power_on();

// Where COM n's UART answers and which interrupt line it drives (the machine
// is built to the sysop's port table).
void uart8250_wire(int comm_port, std::uint16_t base, std::uint8_t line);

// An address where no UART answers reads FFh (nothing on the bus there)
// and takes no write.
std::uint8_t uart8250_read(std::uint16_t address);
void uart8250_write(std::uint16_t address, std::uint8_t value);

// Bit n set while some UART holds interrupt line n high.  The UARTs only note
// that a line may have moved (bus_lines_stale); the lines are gathered here,
// when they are looked at.
std::uint16_t uart8250_line_levels();

// Samples every UART with DTR on: modem status, a held transmit byte, and
// one received byte, calling deliver so the handler can take it.
void uart8250_sample_lines(void (*deliver)());
