// The printer-queue command lines for Windows and CUPS, and the names each platform takes.
#include "printer_queue.h"

#include <gtest/gtest.h>

#include "../common/qt_print.h"

using namespace lumo::platform;
using lumo::Message;

namespace {

// Decodes the literal as UTF-8, so the tables can hold names such as Büro or 中文打印机 as plain text.
// Qt compares a null QString and an empty one as equal, so an expected "" also matches a result
// that is null.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Pairs a command that is already built with its two expected forms. Quoting belongs to the single
// line alone: a value with a blank stands bare in the argument list and quoted in the line, so a
// mix-up of the two forms fails at least one of the comparisons.
struct WindowsCase {
    const char* what;
    CommandLine command;
    QStringList arguments;  // as the program receives them
    const char* line;       // as CreateProcess gets it
};

TEST(WindowsCommandLines, KeepEachValueOneArgument) {
    // Ends in a separator on purpose: the expected script path has just one backslash before
    // subprog. The row with C:/Lumo covers the opposite case, where the separator must be added
    // and the slashes turned.
    const QString dir = u("C:\\Program Files\\Lumo\\");
    const QString script = u("C:\\Program Files\\Lumo\\subprog\\prnport.vbs");
    // The commands are built while this array is filled, before any row's name is traced, so an
    // exception from one of them would be reported without its row.
    const WindowsCase cases[] = {
        {"ordinary port",
         prnportCommand(dir, u("LM50x"), u("192.168.1.50"), 9100),
         {script, "-a", "-r", "LM50x", "-h", "192.168.1.50", "-o", "raw", "-n", "9100"},
         R"(cscript "C:\Program Files\Lumo\subprog\prnport.vbs" -a -r LM50x -h 192.168.1.50 -o raw -n 9100)"},
        {"program folder with forward slashes and no final separator",
         prnportCommand(u("C:/Lumo"), u("LM50x"), u("10.0.0.7"), 9101),
         {u("C:\\Lumo\\subprog\\prnport.vbs"), "-a", "-r", "LM50x", "-h", "10.0.0.7", "-o", "raw",
          "-n", "9101"},
         R"(cscript C:\Lumo\subprog\prnport.vbs -a -r LM50x -h 10.0.0.7 -o raw -n 9101)"},
        {"port name with blanks",
         prnportCommand(dir, u("Office Printer 2"), u("192.168.1.50"), 9100),
         {script, "-a", "-r", "Office Printer 2", "-h", "192.168.1.50", "-o", "raw", "-n", "9100"},
         R"(cscript "C:\Program Files\Lumo\subprog\prnport.vbs" -a -r "Office Printer 2" -h 192.168.1.50 -o raw -n 9100)"},
        {"option-like port name",
         prnportCommand(dir, u("x -h 10.9.9.9"), u("192.168.1.50"), 9100),
         {script, "-a", "-r", "x -h 10.9.9.9", "-h", "192.168.1.50", "-o", "raw", "-n", "9100"},
         R"(cscript "C:\Program Files\Lumo\subprog\prnport.vbs" -a -r "x -h 10.9.9.9" -h 192.168.1.50 -o raw -n 9100)"},
        {"quote inside a value",
         prnportCommand(dir, u("a\" -n 1"), u("192.168.1.50"), 9100),
         {script, "-a", "-r", "a\" -n 1", "-h", "192.168.1.50", "-o", "raw", "-n", "9100"},
         R"(cscript "C:\Program Files\Lumo\subprog\prnport.vbs" -a -r "a\" -n 1" -h 192.168.1.50 -o raw -n 9100)"},
        {"add-printer wizard without a driver",
         printUiCommand(QString()),
         {"printui.dll,PrintUIEntry", "/il"},
         R"(rundll32 printui.dll,PrintUIEntry /il)"},
        {"driver path with blanks",
         printUiCommand(u("C:\\My Drivers\\lumo.inf")),
         {"printui.dll,PrintUIEntry", "/ii", "/f", u("C:\\My Drivers\\lumo.inf")},
         R"(rundll32 printui.dll,PrintUIEntry /ii /f "C:\My Drivers\lumo.inf")"},
        {"driver path ending in a backslash",
         printUiCommand(u("C:\\My Drivers\\")),
         {"printui.dll,PrintUIEntry", "/ii", "/f", u("C:\\My Drivers\\")},
         R"(rundll32 printui.dll,PrintUIEntry /ii /f "C:\My Drivers\\")"},
        {"printers folder", controlPrintersCommand(), {"printers"}, "control printers"},
    };
    for (const WindowsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The program name is not compared by itself here; the line checked next begins with it,
        // as in cscript, rundll32 or control.
        EXPECT_EQ(c.command.arguments, c.arguments);
        EXPECT_EQ(windowsCommandLine(c.command), u(c.line));
    }
}

// Has no joined line, unlike the Windows rows: what counts is that each value is one element of
// the list, with no quotes added to it.
struct CupsCase {
    const char* what;
    CommandLine command;
    QStringList arguments;
};

// The name follows -p as one element, so "-E -v file:/dev/null" stays a name and the real -E and
// -v come after it. The driver pair -P and path is added only for a driver path that is not empty:
// five arguments without one, seven with it.
TEST(CupsCommandLines, KeepEachValueOneArgument) {
    const QString uri = u("socket://192.168.1.50:9100");
    const CupsCase cases[] = {
        {"ordinary queue",
         lpadminCommand(u("LM50x"), uri, QString()),
         {"-p", "LM50x", "-E", "-v", uri}},
        {"queue name with blanks",
         lpadminCommand(u("Office Printer"), uri, QString()),
         {"-p", "Office Printer", "-E", "-v", uri}},
        {"option-like queue name",
         lpadminCommand(u("-E -v file:/dev/null"), uri, QString()),
         {"-p", "-E -v file:/dev/null", "-E", "-v", uri}},
        {"driver path with blanks",
         lpadminCommand(u("LM50x"), uri, u("/home/ann/My Drivers/lumo.ppd")),
         {"-p", "LM50x", "-E", "-v", uri, "-P", "/home/ann/My Drivers/lumo.ppd"}},
        {"device listing", lpstatDeviceCommand(u("Office Printer")), {"-v", "Office Printer"}},
    };
    for (const CupsCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.command.arguments, c.arguments);
    }
    // The rows compare arguments only, so the program names are checked here. They are bare names
    // with no folder.
    EXPECT_EQ(lpadminCommand(u("LM50x"), uri, QString()).program, u("lpadmin"));
    EXPECT_EQ(lpstatDeviceCommand(u("LM50x")).program, u("lpstat"));
}

TEST(CupsCommandLines, DeviceUriNamesTheCheckedAddressInDecimal) {
    const struct {
        const char* address;
        int port;
        const char* uri;
    } cases[] = {
        {"192.168.1.50", 9100, "socket://192.168.1.50:9100"},
        {"0x7f.0.0.01", 9101, "socket://127.0.0.1:9101"},  // hex and octal, as the box takes them
        {"010.1.1.1", 9100, "socket://8.1.1.1:9100"},
        {"1.2.3", 9100, ""},
        {"1.2.3.4 file:/x", 9100, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(socketUri(u(c.address), c.port), u(c.uri)) << c.address;
}

TEST(CupsCommandLines, ReadsTheDeviceFromLpstat) {
    const struct {
        const char* output;
        const char* uri;
    } cases[] = {
        {"device for LM50x: socket://127.0.0.1:9100\n", "socket://127.0.0.1:9100"},
        {"device for a:b: socket://127.0.0.2:9100\n", "socket://127.0.0.2:9100"},
        {"lpstat: Invalid destination name in list \"x\".\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceUriOf(u(c.output)), u(c.uri)) << c.output;
}

// An empty server name or a socket path has no host a browser could open, so both give
// localhost:631. A host without a port gets 631, and a /version suffix is dropped. The percent
// sign in a%41b must be escaped to %25, or the server would decode %41 and look for aAb.
TEST(CupsCommandLines, WebPageOfTheQueueOnTheServerCupsServerNames) {
    const struct {
        const char* server;
        const char* queue;
        const char* url;
    } cases[] = {
        {"", "LM50x", "http://localhost:631/printers/LM50x"},
        {"/run/cups/cups.sock", "LM50x", "http://localhost:631/printers/LM50x"},
        {"127.0.0.1:8631", "LM50x", "http://127.0.0.1:8631/printers/LM50x"},
        {"printhost", "", "http://printhost:631/printers/"},
        {"printhost:631/version=1.1", "Q", "http://printhost:631/printers/Q"},
        {"127.0.0.1:8631", "a%41b", "http://127.0.0.1:8631/printers/a%2541b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cupsQueuePage(u(c.server), u(c.queue)).toString(QUrl::FullyEncoded), u(c.url))
            << c.server << " " << c.queue;
}

// The arguments of a refusal start with the refused name, followed by the offending character in
// words, or by the length found and the limit.
struct NameCase {
    QString name;
    const char* key;  // empty: accepted
    QStringList args;
};

// Takes the check as a function pointer, so the CUPS and the Windows rules run through the same
// loop.
void expectChecks(Message (*check)(const QString&), const std::vector<NameCase>& cases) {
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Message m = check(c.name);
        EXPECT_EQ(m.key(), u(c.key));
        // True when the expected key has at least one character, that is, for a refusal; the
        // arguments of an accepted name are not looked at.
        if (*c.key) {
            EXPECT_EQ(m.args(), c.args);
        }
    }
}

// The limit counts UTF-8 bytes, not characters: 63 umlauts take 126 bytes and pass, 64 take 128
// and fail, although both are far below 127 characters.
TEST(QueueNames, CupsTakesWhatLpadminTakesButNoLeadingDash) {
    // Exactly at the limit; one more letter must fail. The row for that spells out 128 and 127, so
    // a new value of the constant has to be carried into it by hand.
    const QString longest(kMaxCupsNameBytes, u'a');
    const QString umlauts63 = QString(63, QChar(0xFC));  // 126 bytes in UTF-8
    const QString umlauts64 = QString(64, QChar(0xFC));  // 128 bytes
    expectChecks(checkCupsQueueName,
                 {
                     {u("LM50x"), "", {}},
                     {u("a@b,c:d.e_f"), "", {}},
                     {longest, "", {}},
                     {umlauts63, "", {}},
                     {u("Büro"), "", {}},
                     {u("中文打印机"), "", {}},
                     {u("a\u00A0b"), "", {}},  // not a blank to CUPS
                     {u(""), "err_queue_name_empty", {}},
                     {u("-x"), "err_queue_name_option", {u("-x"), u("-")}},
                     {u("-"), "err_queue_name_option", {u("-"), u("-")}},
                     {u("a/b"), "err_cups_name_char", {u("a/b"), u("a slash (/)")}},
                     {u("a#b"), "err_cups_name_char", {u("a#b"), u("a number sign (#)")}},
                     {u("a b"), "err_cups_name_char", {u("a b"), u("a space")}},
                     {u(" LM50x"), "err_cups_name_char", {u(" LM50x"), u("a space")}},
                     {u("a\tb"), "err_cups_name_char", {u("a\tb"), u("a tab")}},
                     {u("a\x7f"), "err_cups_name_char", {u("a\x7f"), u("U+007F")}},
                     {u("a\\b"), "err_cups_name_char", {u("a\\b"), u("a backslash (\\)")}},
                     {u("a?b"), "err_cups_name_char", {u("a?b"), u("a question mark (?)")}},
                     {u("a'b"), "err_cups_name_char", {u("a'b"), u("a single quote (')")}},
                     {u("a\"b"), "err_cups_name_char", {u("a\"b"), u("a double quote (\")")}},
                     {longest + u'a', "err_cups_name_long", {longest + u'a', u("128"), u("127")}},
                     {umlauts64, "err_cups_name_long", {umlauts64, u("128"), u("127")}},
                 });
}

// The rules differ from those for CUPS both ways: a blank is accepted here and a comma refused. A
// leading slash is refused like a dash, since Windows tools read either as the start of an option.
TEST(QueueNames, WindowsPortNames) {
    const QString longest(kMaxWindowsPortName, u'p');
    expectChecks(checkWindowsPortName,
                 {
                     {u("LM50x"), "", {}},
                     {u("IP_192.168.1.50"), "", {}},
                     {u("Office Printer"), "", {}},
                     {longest, "", {}},
                     {u(""), "err_queue_name_empty", {}},
                     {u("-r"), "err_queue_name_option", {u("-r"), u("-")}},
                     {u("/f"), "err_queue_name_option", {u("/f"), u("/")}},
                     {u("a,b"), "err_windows_port_char", {u("a,b"), u("a comma (,)")}},
                     {u("a\\b"), "err_windows_port_char", {u("a\\b"), u("a backslash (\\)")}},
                     {u("a\"b"), "err_windows_port_char", {u("a\"b"), u("a double quote (\")")}},
                     {u("a\nb"), "err_windows_port_char", {u("a\nb"), u("a line break")}},
                     {longest + u'p', "err_windows_port_long", {longest + u'p', u("64"), u("63")}},
                 });
}

// Lists by hand the keys that the two tables above expect; a new refusal needs its key added here
// as well.
TEST(QueueNames, EveryMessageHasItsText) {
    for (const char* key : {"err_queue_name_empty", "err_queue_name_option", "err_cups_name_char",
                            "err_cups_name_long", "err_windows_port_char", "err_windows_port_long"})
        EXPECT_FALSE(lumo::englishTemplate(u(key)).isEmpty()) << key;
}

TEST(PrinterAddresses, AsTheAddressBoxTakesThem) {
    for (const char* good : {"192.168.1.50", "0x7f.0.0.1", "0.0.0.0"})
        EXPECT_TRUE(isPrinterAddress(u(good))) << good;
    for (const char* bad : {"", "192.168.1.300", "1.2.3", "255.255.255.255", "1.2.3.4 ", "a.b.c.d"})
        EXPECT_FALSE(isPrinterAddress(u(bad))) << bad;
    // Both ends of the range, 1 and 65535, are accepted; the next values outside, 0 and 65536, are
    // refused below.
    for (int port : {1, 9100, 65535}) EXPECT_TRUE(isTcpPort(port)) << port;
    for (int port : {0, -1, 65536}) EXPECT_FALSE(isTcpPort(port)) << port;
}

}  // namespace
