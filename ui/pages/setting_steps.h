#pragma once
// Steps the System and Network pages share around a setting command: the confirmation, the
// conversions of what the user typed, and the report of the device's answer.
#include <QByteArray>
#include <QString>

#include "page_context.h"

class QComboBox;

namespace lumo {

// A kind 2 question (Cancel the default) from the main window's language file; true on OK.
// A print server known to be absent is said instead of the question, and again when it went
// while the question was open.
bool confirmSetting(PageContext& ctx, const char* key);
// After a query that got no reply: throws the link's account of the silence where it has one
// (MQTT: nobody answered on that identifier); otherwise the page stays as it is.
void explainSilence(PageContext& ctx);
// A kind 1 message from the main window's language file.
void showInfo(PageContext& ctx, const char* key);
// After a setting command: msg029 when the device refused ("result" 0), msg030 when it gave no
// answer at all, msg031 when its answer carries no verdict, msg023 when it accepted.
void reportSetting(PageContext& ctx, const QByteArray& reply);

// A whole number as the user types it: decimal digits with an optional sign, or hexadecimal
// after "$" or "0x"; surrounding blanks are ignored. Anything else, and values beyond 32 bits,
// throw an Error that names the field.
int wholeNumber(const QString& text, const QString& field);

// The item a drop-down shows, counted from 0; -1 when none is selected or the user has typed a
// text that is not one of its items.
int itemIndex(const QComboBox* box);

}  // namespace lumo
