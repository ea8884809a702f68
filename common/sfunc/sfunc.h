#pragma once
// Functions every window shares: language files, message boxes, the program folder and the
// IPv4 text test.
#include <QString>
#include <QStringList>
#include <functional>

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
//
// Every named descendant is visited in findChildren() order; names starting with "qt_" are
// Qt's own parts and are passed over (their children are still visited), and a descendant that
// is a window of its own (a dialog, a popup) is skipped with everything under it, since it has
// its own file. The first kind that matches sets the text of the key named after the widget
// (the widget's name when the key is absent):
//   panel      any widget whose dynamic property "lumoKind" is "panel": a QLabel (or subclass)
//              gets the text, any other widget (a container frame) its windowTitle, which a
//              child widget never shows
//   button     QPushButton: text
//   label      QLabel: text
//   page       any widget whose "lumoKind" is "page": windowTitle, and its tab text when it is a
//              page of a QTabWidget
//   group box  QGroupBox: title
//   check box  QCheckBox: text
//   radio      QRadioButton: text
//   drop-down  QComboBox: items from splitDropDownItems(). A box loaded for the first time selects
//              item 0; a reload keeps the selected index (none when it is past the new
//              items). With no items nothing is selected and an editable box keeps its edit
//              text
// The window's caption is TITLE, or the window name when TITLE is absent.
void Language_Set(QWidget* window, const QString& language);
// The same with the language files taken from folder instead of languageDir().
void Language_Set(QWidget* window, const QString& language, const QString& folder);
// One text of a window's language file; empty when the file, section or key is missing.
QString Language_Msg(const QWidget* window, const QString& language, const QString& key);
QString Language_Msg(const QString& windowName, const QString& language, const QString& key);
QString Language_Msg(const QString& windowName, const QString& language, const QString& key,
                     const QString& folder);

// The folder of the language files: dataDir() + "language/".
QString languageDir();
// A drop-down value split at every "#". A piece that begins with a double quote runs to its
// closing quote (two quotes inside stand for one), so it may hold "#"; text after the closing
// quote up to the next "#" belongs to the same item, and an unclosed quote runs to the end.
// "" gives no items, "a#" gives "a" and "", "##" gives three empty items.
QStringList splitDropDownItems(const QString& value);

// Shows a modal box of the given kind over the active window; returns 1 OK, 2 Cancel (also
// Escape or the close box of a box with Cancel; those answer OK on a box with OK alone), -1 for
// an unknown kind or when no box could be shown (no widget application, an error). Never
// throws. An empty caption means kApplicationTitle.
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
