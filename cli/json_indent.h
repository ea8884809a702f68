#pragma once
// A device's JSON reply laid out for reading at a terminal. Only the whitespace between tokens
// changes: every other byte (member order, duplicate members, numbers as written, 8-bit text)
// stays as received, so what is shown is what the device said.
#include <optional>
#include <string>
#include <string_view>

namespace lumo::cli {

// text indented two spaces a level (up to 32 levels), a member or element a line, "key": value, and
// {} and [] kept on one line. Empty when text is not one well-formed JSON value (unbalanced
// brackets, an unterminated string, a raw control byte in a string, trailing bytes): the caller
// then shows it as received rather than half indented.
std::optional<std::string> indentJson(std::string_view text);

}  // namespace lumo::cli
