/*
 * Puts the texts of per-window ini files into widgets, and asks the user questions through message
 * boxes. Language_Set loads the file named after the window, sets the title, then walks the widget
 * tree, where each named widget's own name is its key. Language_Msg looks up a single key the same
 * way and reads the file again on each call. MSGDLG turns a kind into a box style, then lets an
 * installed responder answer or shows a real box. That responder is the one piece of state kept
 * between calls.
 */
#include "sfunc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <optional>
#include <utility>

#include "ini.h"
#include "ipv4.h"
#include "paths.h"

namespace SFunc {

namespace {

// Returned by reference, so setMessageResponder replaces the very object MSGDLG consults; it
// starts empty, which means real boxes.
MessageResponder& responder() {
    static MessageResponder r;
    return r;
}

QString kindOf(const QWidget* w) {
    return w->property("lumoKind").toString();
}

// A window name picks a file inside the language folder and nothing else.
lumo::IniFile loadLanguageFile(const QString& folder, const QString& windowName) {
    // A refused name yields an empty IniFile, so lookups end in their fallbacks: the widgets' own
    // names for Language_Set, an empty text for Language_Msg.
    if (windowName.isEmpty() || windowName.contains(u'/') || windowName.contains(u'\\') ||
        windowName.contains(QStringLiteral("..")))
        return {};
    QString dir = folder;
    // An empty folder stays empty and the name is then relative to the working directory; a slash
    // added here would point at the file system root.
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return lumo::IniFile::load(dir + windowName + QStringLiteral(".ini"));
}

void setPageCaption(QWidget* page, const QString& text) {
    page->setWindowTitle(text);
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(page) >= 0) tabs->setTabText(tabs->indexOf(page), text);
}

// A reload in another language keeps what the box shows: its item stands for a device value,
// and a blank box (a value never read) must not turn into the first item.
void setDropDownItems(QComboBox* box, const QString& value) {
    // These three are read before clear(), which drops the items, the index and the edit text.
    // With index 2 selected, a reload with three items keeps 2, while one with two items selects
    // nothing.
    const bool firstLoad = box->count() == 0;
    const int selected = box->currentIndex();
    const QString editText = box->isEditable() ? box->currentText() : QString();
    box->clear();
    box->addItems(splitDropDownItems(value));
    if (box->count() == 0) {
        if (box->isEditable()) box->setEditText(editText);
    } else if (firstLoad) {
        box->setCurrentIndex(0);
    } else {
        // Qt selects the first item when items are added to an empty box, so the index is set back
        // even when it was -1.
        box->setCurrentIndex(selected < box->count() ? selected : -1);
    }
}

// Sets the text of one control; false when it is none of the kinds a language file covers.
bool applyCaption(QWidget* w, const QString& text) {
    // The order of the tests decides: a group box marked panel gets a windowTitle instead of its
    // title, while a push button or label marked page still gets its text.
    const QString kind = kindOf(w);
    if (kind == QLatin1String("panel")) {
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else
            w->setWindowTitle(text);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (kind == QLatin1String("page")) {
        setPageCaption(w, text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        check->setText(text);
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        radio->setText(text);
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        setDropDownItems(box, text);
    } else {
        return false;
    }
    return true;
}

void applyToChildren(QWidget* parent, const lumo::IniFile& file, const QString& language) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        const QString name = w->objectName();
        // Passing over a widget must not stop the descent: a tab widget's pages sit under an inner
        // stack whose name starts with "qt_".
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            applyCaption(w, file.value(language, name, name));
        applyToChildren(w, file, language);
    }
}

struct BoxStyle {
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// An unknown kind gives nullopt, which MSGDLG answers with -1 before any responder is asked. The
// default button is the one Enter presses: Cancel for a question, OK for kErrorOkCancel.
std::optional<BoxStyle> styleOf(int kind) {
    using B = QMessageBox;
    switch (kind) {
        case kPlain:
            return BoxStyle{B::NoIcon, B::Ok, B::Ok};
        case kInfo:
            return BoxStyle{B::Information, B::Ok, B::Ok};
        case kQuestion:
            return BoxStyle{B::Question, B::Ok | B::Cancel, B::Cancel};
        case kWarning:
            return BoxStyle{B::Warning, B::Ok, B::Ok};
        case kError:
            return BoxStyle{B::Critical, B::Ok, B::Ok};
        case kErrorOkCancel:
            return BoxStyle{B::Critical, B::Ok | B::Cancel, B::Ok};
        default:
            return std::nullopt;
    }
}

int showBox(const BoxStyle& style, const QString& caption, const QString& text) {
    // Without a widget application (a console tool) there is nothing to show a box on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    QMessageBox box(style.icon, caption, text, style.buttons, QApplication::activeWindow());
    box.setDefaultButton(style.defaultButton);
    // Texts carry device values, file names and system errors; none may choose a format.
    box.setTextFormat(Qt::PlainText);
    // Escape and the close box answer Cancel where there is one, else OK, as on Windows.
    const bool hasCancel = style.buttons.testFlag(QMessageBox::Cancel);
    box.setEscapeButton(hasCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Ok)) return kOk;
    if (clicked == box.button(QMessageBox::Cancel)) return kCancel;
    return hasCancel ? kCancel : kOk;
}

}  // namespace

QString languageDir() {
    return lumo::dataDir() + QStringLiteral("language/");
}

QStringList splitDropDownItems(const QString& value) {
    QStringList items;
    if (value.isEmpty()) return items;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (true) {
        QString item;
        // A quote counts only at the start of a piece: a"b#c still splits into a"b and c.
        if (i < n && value[i] == u'"') {
            ++i;
            while (i < n) {
                if (value[i] == u'"') {
                    if (i + 1 < n && value[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += value[i++];
            }
        }
        // The search starts after the closing quote, so a "#" inside quotes is never seen. For
        // "a#b"c#d the quoted part gives a#b, this step adds c, and the next piece is d.
        const qsizetype hash = value.indexOf(u'#', i);
        item += value.mid(i, hash < 0 ? -1 : hash - i);
        items << item;
        // Leaving only when no "#" remains gives a trailing one its empty last item: after a# the
        // index equals n and one more pass appends "".
        if (hash < 0) break;
        i = hash + 1;
    }
    return items;
}

void Language_Set(QWidget* window, const QString& language) {
    Language_Set(window, language, languageDir());
}

void Language_Set(QWidget* window, const QString& language, const QString& folder) {
    if (!window) return;
    const QString name = window->objectName();
    const lumo::IniFile file = loadLanguageFile(folder, name);
    // The object name serves twice, as the file to load and as the title when TITLE is absent.
    window->setWindowTitle(file.value(language, QStringLiteral("TITLE"), name));
    applyToChildren(window, file, language);
}

QString Language_Msg(const QWidget* window, const QString& language, const QString& key) {
    return window ? Language_Msg(window->objectName(), language, key) : QString();
}

QString Language_Msg(const QString& windowName, const QString& language, const QString& key) {
    return Language_Msg(windowName, language, key, languageDir());
}

QString Language_Msg(const QString& windowName, const QString& language, const QString& key,
                     const QString& folder) {
    return loadLanguageFile(folder, windowName).value(language, key);
}

int MSGDLG(int kind, const QString& caption, const QString& text) {
    // Covers the responder as well as the box, so an exception from either becomes -1.
    try {
        const auto style = styleOf(kind);
        if (!style) return -1;
        const QString title = caption.isEmpty() ? QString::fromUtf8(kApplicationTitle) : caption;
        if (const MessageResponder& answer = responder()) return answer({kind, title, text});
        return showBox(*style, title, text);
    } catch (...) {
        return -1;
    }
}

void setMessageResponder(MessageResponder r) {
    responder() = std::move(r);
}

QString GetApplicationPath() {
    return lumo::applicationDir();
}

int GetSubStrCount(const QString& part, const QString& whole) {
    // An empty part would otherwise match at every position.
    if (part.isEmpty()) return 0;
    const QString needle = part.toUpper();
    const QString hay = whole.toUpper();
    int count = 0;
    // Stepping by one rather than by the length of part counts overlaps: "aa" in "AAA" gives 2.
    for (qsizetype p = hay.indexOf(needle); p >= 0; p = hay.indexOf(needle, p + 1)) ++count;
    return count;
}

bool IsLegalIP(const QString& text) {
    // Three dots force four parts, so a short form such as 10.1 is refused before parsing.
    if (GetSubStrCount(QStringLiteral("."), text) != 3) return false;
    const auto address = lumo::parseIPv4(text);
    // inet_addr cannot tell the limited broadcast address from its own failure value.
    return address && *address != 0xFFFFFFFFu;
}

}  // namespace SFunc
