/*
 * Creates a CUPS queue, or changes an existing one, from the words after the command. Parsing
 * fills one struct, a separate check looks at its values, and only then is the queue's present
 * device URI fetched to decide whether writing may go ahead. After the write the URI is fetched
 * again, so the printed line shows what the queue reports when it reports one.
 */
#include "printer.h"

#include <QFileInfo>

#include "cups_queue.h"
#include "printer_queue.h"

namespace lumo::cli {

namespace {

struct AddPrinter {
    QString name;
    QString address;
    int port = platform::kDefaultPrinterPort;
    QString ppd;
    bool replace = false;
};

AddPrinter parseAddPrinter(const QStringList& args) {
    AddPrinter a;
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded) {
            positional << arg;
            continue;
        }
        // Moves i onto the value, so the loop does not read it as an option: "--ppd --replace"
        // takes "--replace" as the file name and leaves replace false.
        auto valueOf = [&] {
            if (i + 1 >= args.size()) throw UsageError{QStringLiteral("%1 needs a value").arg(arg)};
            return args.at(++i);
        };
        if (arg == u"--port") {
            const QString value = valueOf();
            bool ok = false;
            // Base 10 is fixed, so "0x50" fails here, while "080" is read as 80.
            a.port = value.toInt(&ok, 10);
            if (!ok || !platform::isTcpPort(a.port))
                throw UsageError{QStringLiteral("--port takes 1 to %1, not \"%2\"")
                                     .arg(platform::kMaxTcpPort)
                                     .arg(value)};
        } else if (arg == u"--ppd") {
            a.ppd = valueOf();
        } else if (arg == u"--replace") {
            a.replace = true;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg.startsWith(u"--")) {
            throw UsageError{QStringLiteral("add-printer has no option %1").arg(arg)};
        } else {
            positional << arg;
        }
    }
    // Counted after the loop, so options may stand before, between or after NAME and ADDRESS.
    if (positional.size() != 2)
        throw UsageError{
            QStringLiteral("add-printer takes NAME ADDRESS [--port N] [--ppd FILE] "
                           "[--replace]")};
    a.name = positional.at(0);
    a.address = positional.at(1);
    return a;
}

void check(const AddPrinter& a) {
    const Message bad = platform::checkCupsQueueName(a.name);
    if (!bad.isEmpty()) throw UsageError{bad.english()};
    if (!platform::isPrinterAddress(a.address))
        throw UsageError{
            QStringLiteral("\"%1\" is not an IPv4 address (four numbers of 0 to 255 with dots)")
                .arg(a.address)};
    // Without --ppd the path is empty and this test is skipped; a directory fails it.
    if (!a.ppd.isEmpty() && !QFileInfo(a.ppd).isFile())
        throw UsageError{QStringLiteral("no PPD file at %1").arg(a.ppd)};
}

}  // namespace

int runAddPrinter(const Options& o, const Output& io) {
    // Before the command --port is the command port of a print server, which this command
    // does not use; taking it for the printer's port would be a guess.
    if (o.port > 0)
        throw UsageError{
            QStringLiteral("add-printer takes the printer's port after the command: "
                           "add-printer NAME ADDRESS --port N")};
    const AddPrinter a = parseAddPrinter(o.args);
    check(a);
    const QString uri = platform::socketUri(a.address, a.port);
    // An absolute path can never read as one of lpadmin's options.
    const QString ppd = a.ppd.isEmpty() ? QString() : QFileInfo(a.ppd).absoluteFilePath();
    const platform::CupsQueue cups;
    // A look-up that fails throws (exit 3): only a server that answers can say a queue is new.
    const std::optional<QString> before = cups.deviceUri(a.name);
    // Writing goes ahead for a new name, for a queue already on this URI, or with --replace. An
    // existing queue with an empty URI still differs from uri, so it needs --replace too.
    if (before && *before != uri && !a.replace)
        throw UsageError{
            QStringLiteral("the printer queue %1 already exists and prints to %2; "
                           "give --replace to make it print to %3")
                .arg(a.name, before->isEmpty() ? QStringLiteral("no device") : *before, uri)};
    cups.addQueue(a.name, uri, ppd);
    // Falls back to the requested URI when this look-up finds no queue or an empty device.
    const QString after = cups.deviceUri(a.name).value_or(QString());
    std::fprintf(io.out, "%s\n", qPrintable(after.isEmpty() ? uri : after));
    return kReplied;
}

}  // namespace lumo::cli
