#pragma once
// Reads the dotted IPv4 forms the address boxes accept. Written here rather than taken from the
// C library, whose inet_addr also takes fewer parts and ignores whatever follows a blank.
#include <QStringView>
#include <cstdint>
#include <optional>

namespace lumo {

// Exactly four dot-separated parts, each decimal, octal (leading 0, digits 0-7) or hexadecimal
// ("0x"/"0X" and at least one hex digit), each 0..255; nothing before, between or after them.
// Returns the address with the first part in the high byte, or nothing when the text is no
// such address.
std::optional<std::uint32_t> parseIPv4(QStringView text);

}  // namespace lumo
