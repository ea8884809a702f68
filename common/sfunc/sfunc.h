#pragma once
// Functions every window shares: language files, message boxes, the program folder and the
// IPv4 text test.
#include <functional>

#include <QString>

class QWidget;

namespace SFunc {

inline constexpr const char* kApplicationTitle = "Lumo Network Printer Server";

// Message box kinds.
enum Kind { kPlain = 0, kInfo = 1, kQuestion = 2, kWarning = 3, kError = 4, kErrorOkCancel = 5 };
// Buttons MSGDLG returns.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// Gives window (its objectName is the window name: "main", "conn_type", ...) its caption, the
// captions of its controls and the items of its drop-down lists from language/<name>.ini.
void Language_Set(QWidget* window, const QString& language);
// One text of a window's language file; empty when the file, section or key is missing.
QString Language_Msg(const QWidget* window, const QString& language, const QString& key);
QString Language_Msg(const QString& windowName, const QString& language, const QString& key);

// Shows a modal box of the given kind; returns 1 OK, 2 Cancel (also Escape), -1 for an unknown
// kind or when the box could not be shown. Never throws. An empty caption means the title.
int MSGDLG(int kind, const QString& caption, const QString& text);

// What tests see instead of a real box: kind, caption (after defaulting) and text.
struct MessageRecord {
    int kind = 0;
    QString caption;
    QString text;
};
// The responder answers every box (returning 1, 2 or -1) until it is reset with {}.
using MessageResponder = std::function<int(const MessageRecord&)>;
void setMessageResponder(MessageResponder responder);

// The folder of the running program, ending with a separator.
QString GetApplicationPath();
// Occurrences of part in whole, letter case ignored, overlapping ones included.
int GetSubStrCount(const QString& part, const QString& whole);
// A dotted IPv4 address: four parts, decimal, octal (leading 0) or hex (0x), each 0..255,
// nothing before or after; 255.255.255.255 is refused.
bool IsLegalIP(const QString& text);

}  // namespace SFunc
