// Power-on of the emulated PC: every device and interrupt service as the
// machine starts.
//
// Nothing is set up before this is called: a program (serial_reset at its
// start) and every test that uses the machine power it on explicitly, and
// powering on again is a full reset.  What the machine is made of (whether a
// FOSSIL or a board is installed, the FOSSIL's identification text) is not
// changed by it.
#pragma once

// The vectors at their defaults and interrupts enabled, the controllers
// masked, the UARTs of COM1 to COM4 at their standard addresses and lines,
// nothing resident but the services' texts, every service's port closed.
void pc_power_on();
