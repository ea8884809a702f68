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
