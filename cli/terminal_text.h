#pragma once
// Text from a device or a server, made safe for the stream it goes to.
#include <QByteArray>
#include <cstdio>

namespace lumo::cli {

// At a terminal a reply or a name could move the cursor, ring, or start an escape sequence
// that rewrites the screen; there its control bytes are shown as \xNN (a reply is one line, so
// line ends too). Pipes and files get the bytes exactly as received.
QByteArray shownOn(FILE* stream, const QByteArray& bytes);

}  // namespace lumo::cli
