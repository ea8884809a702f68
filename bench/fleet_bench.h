#pragma once
// lumo-cli over a fleet of simulators that each answer late: how much working on several
// devices at once saves, and what a large fleet costs in time and memory per device.
namespace lumo::bench {

// Prints the fleet rows; pairs is how many alternating pairs the speed-up row takes. Returns 0,
// or 1 when the simulators could not be started.
int fleetRows(int pairs);

}  // namespace lumo::bench
