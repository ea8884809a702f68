#include "message_text.h"

#include "errors.h"
#include "sfunc.h"

namespace {
// One window, one language at a time; the pages and dialogs all show the main window's.
QString& currentLanguage() {
    static QString language = QStringLiteral("ENG");
    return language;
}
}  // namespace

void setMessageLanguage(const QString& language) {
    currentLanguage() = language;
}

QString messageLanguage() {
    return currentLanguage();
}

QString messageText(const lumo::Message& m) {
    if (m.key().isEmpty()) return m.english();
    const auto translate = [](const QString& key) {
        return SFunc::Language_Msg(QStringLiteral("main"), currentLanguage(), key);
    };
    return m.in(translate(m.key()), translate);
}

QString errorText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const lumo::Error*>(&e)) return messageText(error->text());
    return QString::fromUtf8(e.what());
}
