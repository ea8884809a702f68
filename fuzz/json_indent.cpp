// A reply as lumo-cli lays it out at a terminal. What comes out is the input with only the
// whitespace between tokens changed, or nothing (shown as received). Its only control bytes are
// its own line ends, which the terminal display relies on; and laying it out again changes
// nothing.
#include "json_indent.h"

#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace {

// The bytes with the whitespace outside strings taken out.
std::string withoutLayout(std::string_view text) {
    std::string kept;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            kept += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') inString = true;
        kept += c;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> out = cli::indentJson(in);
    if (!out) return 0;
    fuzz::require(withoutLayout(*out) == withoutLayout(in), "only the layout changes");
    for (const char c : *out)
        fuzz::require(static_cast<unsigned char>(c) >= 0x20 || c == '\n',
                      "no control byte but the line ends laid out");
    fuzz::require(cli::indentJson(*out) == out, "laying out again changes nothing");
    return 0;
}
