#include "terminal_text.h"

#include <cstdint>

#include "secret_input.h"

namespace lumo::cli {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

}  // namespace

QByteArray shownOn(FILE* stream, const QByteArray& bytes) {
    if (!isTerminal(stream)) return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = uint8_t(ch);
        if (b < kFirstPrintable || b == kDelete)
            out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
        else
            out += ch;
    }
    return out;
}

QByteArray oneLineOn(FILE* stream, const QByteArray& bytes) {
    QByteArray out = shownOn(stream, bytes);
    out.replace('\n', "\\x0a");
    out.replace('\r', "\\x0d");
    return out;
}

}  // namespace lumo::cli
