#pragma once
// The window under a display: lumo-config from start to its first painted window against a
// minimal Qt window, its idle CPU, and its peak memory once every page has read the device.
// The programs carry no bench code: a probe plugin loaded through the environment watches them.

namespace lumo::bench {

// Prints the window rows; without DISPLAY they say so. Returns nonzero when a program failed.
int windowRows(int pairs);

}  // namespace lumo::bench
