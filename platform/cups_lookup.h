#pragma once
// One printer queue of the CUPS server the environment names (CUPS_SERVER, else the system's),
// read through libcups from the scheduler's whole list and matched by name exactly as the
// scheduler matches it. Not on Windows, which has no libcups.
#include <QString>
#include <optional>

namespace lumo::platform {

// The device URI of queue name (empty when it has none); nullopt when the server has no such
// queue. Throws lumo::Error naming the server when it cannot be reached within about limitMs
// or answers with anything but the list or "no queues at all": a failed look-up is never taken
// for an absent queue.
std::optional<QString> cupsDeviceUri(const QString& name, int limitMs);

// Whether the scheduler takes a and b for one queue: it folds ASCII letters only.
bool sameCupsQueueName(const QByteArray& a, const QByteArray& b);

}  // namespace lumo::platform
