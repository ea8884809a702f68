/*
 * Chooses by stream how a peer's bytes are written: escaped for a terminal, unchanged otherwise,
 * except that oneLineOn() also escapes line ends for pipes and files.
 */
#include "terminal_text.h"

#include <cstdint>

#include "json_indent.h"
#include "secret_input.h"

namespace lumo::cli {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

// keepLineEnds: the line ends are the program's own layout, not the peer's bytes.
QByteArray controlsEscaped(const QByteArray& bytes, bool keepLineEnds = false) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = uint8_t(ch);
        // The unsigned copy matters: where char is signed, UTF-8 bytes from 0x80 up would compare
        // as negative and be escaped. An ESC byte, 0x1b, becomes the four characters \x1b.
        if ((b < kFirstPrintable && !(keepLineEnds && ch == '\n')) || b == kDelete)
            out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
        else
            out += ch;
    }
    return out;
}

}  // namespace

QByteArray shownOn(FILE* stream, const QByteArray& bytes) {
    return isTerminal(stream) ? controlsEscaped(bytes) : bytes;
}

QByteArray indentedOn(FILE* stream, const QByteArray& reply) {
    if (!isTerminal(stream)) return reply;
    const std::optional<std::string> indented =
        indentJson(std::string_view(reply.constData(), size_t(reply.size())));
    if (!indented) return controlsEscaped(reply);
    return controlsEscaped(QByteArray::fromStdString(*indented), true);
}

QByteArray oneLineOn(FILE* stream, const QByteArray& bytes) {
    QByteArray out = shownOn(stream, bytes);
    // At a terminal shownOn() has already escaped both, so these replacements only find something
    // on other streams.
    out.replace('\n', "\\x0a");
    out.replace('\r', "\\x0d");
    return out;
}

}  // namespace lumo::cli
