#pragma once
// What a connection's first bytes are: a whole valid command frame, bytes no valid command frame
// begins with, or too few to tell yet. Lets a connection that may carry an abandoned firmware
// upload decide on as few bytes as possible, without ever taking a command for firmware.
#include <QByteArray>

namespace lumo::sim {

enum class FirstBytes {
    Command,     // a complete frame: magic, size within bounds, body with a matching sum
    NotCommand,  // no valid frame starts like this
    TooFew,      // a valid frame may still start like this; wait for more
};

FirstBytes classifyFirstBytes(const QByteArray& bytes);

}  // namespace lumo::sim
