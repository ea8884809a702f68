#include "printer_queue.h"

#include "ipv4.h"

namespace lumo::platform {

namespace {

// The character as the messages show it: printable ones in quotes, the rest by code point.
QString shown(QChar c) {
    if (c.isPrint() && !c.isSpace()) return u'"' + QString(c) + u'"';
    return QStringLiteral("U+") +
           QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
}

// The key of the words for a blank or a common punctuation mark, which read better than a
// code point or a lone mark in quotes; nullptr for any other character.
const char* characterWords(QChar c) {
    switch (c.unicode()) {
        case u' ':
            return "char_space";
        case u'\t':
            return "char_tab";
        case u'\n':
            return "char_line_feed";
        case u'\r':
            return "char_carriage_return";
        case u',':
            return "char_comma";
        case u'\'':
            return "char_quote";
        case u'"':
            return "char_double_quote";
        case u'/':
            return "char_slash";
        case u'\\':
            return "char_backslash";
        case u'?':
            return "char_question_mark";
        case u'#':
            return "char_number_sign";
        default:
            return nullptr;
    }
}

// key's message: name holds the character c, which the name cannot hold.
Message refusedCharacter(const char* key, const QString& name, QChar c) {
    if (const char* words = characterWords(c)) return Message(key, {name}).add(Message(words));
    return Message(key, {name, shown(c)});
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// CreateProcess' own reading of a command line: backslashes count only before a quote.
QString quotedForWindows(const QString& arg) {
    const bool plain = !arg.isEmpty() && !arg.contains(u' ') && !arg.contains(u'\t') &&
                       !arg.contains(u'\n') && !arg.contains(u'\v') && !arg.contains(u'"');
    if (plain) return arg;
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (QChar c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out += QString(backslashes * 2 + 1, u'\\');
            out += u'"';
        } else {
            out += QString(backslashes, u'\\');
            out += c;
        }
        backslashes = 0;
    }
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

}  // namespace

CommandLine prnportCommand(const QString& programDir, const QString& name, const QString& address,
                           int port) {
    QString dir = programDir;
    dir.replace(u'/', u'\\');
    if (!dir.isEmpty() && !dir.endsWith(u'\\')) dir += u'\\';
    return {QStringLiteral("cscript"),
            {dir + QStringLiteral("subprog\\prnport.vbs"), QStringLiteral("-a"),
             QStringLiteral("-r"), name, QStringLiteral("-h"), address, QStringLiteral("-o"),
             QStringLiteral("raw"), QStringLiteral("-n"), QString::number(port)}};
}

CommandLine printUiCommand(const QString& infPath) {
    CommandLine c{QStringLiteral("rundll32"), {QStringLiteral("printui.dll,PrintUIEntry")}};
    if (infPath.isEmpty())
        c.arguments << QStringLiteral("/il");
    else
        c.arguments << QStringLiteral("/ii") << QStringLiteral("/f") << infPath;
    return c;
}

CommandLine controlPrintersCommand() {
    return {QStringLiteral("control"), {QStringLiteral("printers")}};
}

QString windowsCommandLine(const CommandLine& command) {
    QStringList parts{quotedForWindows(command.program)};
    for (const QString& a : command.arguments) parts << quotedForWindows(a);
    return parts.join(u' ');
}

QString socketUri(const QString& address, int port) {
    const auto ip = parseIPv4(address);
    if (!ip) return {};
    return QStringLiteral("socket://%1.%2.%3.%4:%5")
        .arg(*ip >> 24)
        .arg((*ip >> 16) & 0xFF)
        .arg((*ip >> 8) & 0xFF)
        .arg(*ip & 0xFF)
        .arg(port);
}

CommandLine lpadminCommand(const QString& name, const QString& deviceUri, const QString& ppdPath) {
    // -E after -p enables the queue and lets it accept jobs (before -p it would ask for
    // encryption instead).
    CommandLine c{
        QStringLiteral("lpadmin"),
        {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), deviceUri}};
    if (!ppdPath.isEmpty()) c.arguments << QStringLiteral("-P") << ppdPath;
    return c;
}

CommandLine lpstatDeviceCommand(const QString& name) {
    return {QStringLiteral("lpstat"), {QStringLiteral("-v"), name}};
}

QString deviceUriOf(const QString& lpstatOutput) {
    static const QString prefix = QStringLiteral("device for ");
    for (const QString& line : lpstatOutput.split(u'\n')) {
        if (!line.startsWith(prefix)) continue;
        // The queue name holds no blank, so the first ": " after it ends the name.
        const qsizetype colon = line.indexOf(QStringLiteral(": "), prefix.size());
        if (colon >= 0) return line.mid(colon + 2).trimmed();
    }
    return {};
}

QUrl cupsQueuePage(const QString& cupsServer, const QString& name) {
    // CUPS_SERVER may add "/version=..." after the host; a leading "/" names a local socket.
    QString server = cupsServer.trimmed();
    if (server.isEmpty() || server.startsWith(u'/')) server = QStringLiteral("localhost");
    server = server.section(u'/', 0, 0);
    QUrl url(QStringLiteral("http://") + server);
    if (!url.isValid() || url.host().isEmpty()) url = QUrl(QStringLiteral("http://localhost"));
    if (url.port() < 0) url.setPort(631);
    url.setPath(QStringLiteral("/printers/") + name, QUrl::DecodedMode);
    return url;
}

Message checkCupsQueueName(const QString& name) {
    static const QString refused = QStringLiteral(" /\\?'\"#");
    if (name.isEmpty()) return Message("err_queue_name_empty");
    if (name.startsWith(u'-')) return Message("err_queue_name_option", {name, QStringLiteral("-")});
    for (QChar c : name)
        if (isControl(c) || refused.contains(c))
            return refusedCharacter("err_cups_name_char", name, c);
    const qsizetype bytes = name.toUtf8().size();
    if (bytes > kMaxCupsNameBytes)
        return Message("err_cups_name_long",
                       {name, QString::number(bytes), QString::number(kMaxCupsNameBytes)});
    return {};
}

Message checkWindowsPortName(const QString& name) {
    // The script host takes no quote inside an argument; a comma separates the ports of a
    // printer and a backslash the keys the port is kept under.
    static const QString refused = QStringLiteral("\",\\");
    if (name.isEmpty()) return Message("err_queue_name_empty");
    // Windows programs take options after "/" as well as "-".
    if (name.startsWith(u'-') || name.startsWith(u'/'))
        return Message("err_queue_name_option", {name, name.left(1)});
    for (QChar c : name)
        if (isControl(c) || refused.contains(c))
            return refusedCharacter("err_windows_port_char", name, c);
    if (name.size() > kMaxWindowsPortName)
        return Message("err_windows_port_long",
                       {name, QString::number(name.size()), QString::number(kMaxWindowsPortName)});
    return {};
}

Message checkQueueName(const QString& name) {
    return kUsesCups ? checkCupsQueueName(name) : checkWindowsPortName(name);
}

bool isPrinterAddress(const QString& address) {
    // Exactly the texts SFunc::IsLegalIP takes: inet_addr's failure value is no address.
    const auto ip = parseIPv4(address);
    return ip && *ip != 0xFFFFFFFFu;
}

bool isTcpPort(int port) {
    return port >= 1 && port <= kMaxTcpPort;
}

}  // namespace lumo::platform
