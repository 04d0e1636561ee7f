// The desktop session around the program.
#pragma once

namespace win32session {

// SDL's video start connects to the D-Bus session bus (the screen saver is
// held off through it, input methods are reached through it). When no
// session bus is announced, neither by DBUS_SESSION_BUS_ADDRESS nor by the
// socket in XDG_RUNTIME_DIR, the D-Bus library would fork and run
// dbus-launch to start a bus of its own, with no screen saver or input
// method on it, left running after the program. This points the address at
// the socket's standard place instead, so that the connection fails at once
// and SDL goes on without the bus, as it does wherever D-Bus is missing.
// Returns whether the address was set. Changes the environment: call it
// before any other thread starts.
bool SkipSessionBusLaunch();

} // namespace win32session
