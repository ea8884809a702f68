#pragma once
// Text from a device or a server, made safe for the stream it goes to.
#include <QByteArray>
#include <cstdio>

namespace lumo::cli {

// At a terminal a reply or a name could move the cursor, ring, or start an escape sequence
// that rewrites the screen; there its control bytes are shown as \xNN (a reply is one line, so
// line ends too). Pipes and files get the bytes exactly as received.
QByteArray shownOn(FILE* stream, const QByteArray& bytes);

// A device's reply as shownOn gives it, but at a terminal indented for reading when it is
// well-formed JSON (its bytes, member order and numbers kept; see json_indent.h). The line ends
// are then the indenter's own: well-formed JSON has no raw control byte in its strings.
QByteArray indentedOn(FILE* stream, const QByteArray& reply);

// bytes as shownOn gives them, with line ends shown as \x0a and \x0d wherever the stream goes:
// for output of one line per item, where a peer's text must not start a line of its own.
QByteArray oneLineOn(FILE* stream, const QByteArray& bytes);

}  // namespace lumo::cli
