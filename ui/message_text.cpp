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
    return m.in(SFunc::Language_Msg(QStringLiteral("main"), currentLanguage(), m.key()),
                &messageText);
}

QString errorText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const lumo::Error*>(&e)) return messageText(error->text());
    return QString::fromUtf8(e.what());
}

QString fileFilter(const char* key, const QString& pattern) {
    QString description = messageText(lumo::Message(key));
    // ";;" separates filters, and the last parentheses hold the pattern.
    for (const QChar c : {u';', u'(', u')'}) description.replace(c, u' ');
    return QStringLiteral("%1 (%2)").arg(description.simplified(), pattern);
}
