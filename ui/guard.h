#pragma once
// Every handler runs inside guarded(): an error that escapes it ends the handler and shows the
// standard error box, and the window goes on. Qt never sees an exception leave a slot.
#include <QString>
#include <exception>

#include "sfunc.h"

template <typename Handler>
void guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        SFunc::MSGDLG(SFunc::kError, QString(), QString::fromUtf8(e.what()));
    } catch (...) {
        SFunc::MSGDLG(SFunc::kError, QString(), QStringLiteral("unexpected error"));
    }
}
