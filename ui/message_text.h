#pragma once
// The tool's own messages (errors included) in the language the window shows: their texts come
// from the main window's language file, with the built-in English where a text is missing.
#include <QString>
#include <exception>

#include "message.h"

// The main window sets it at start-up and on every language switch.
void setMessageLanguage(const QString& language);
QString messageLanguage();

QString messageText(const lumo::Message& m);
// A lumo::Error's message in the current language; any other exception's own text.
QString errorText(const std::exception& e);
// One file dialog filter: the description under key in the current language, then pattern in
// parentheses. A language file cannot alter the pattern or split the filter in two.
QString fileFilter(const char* key, const QString& pattern);
