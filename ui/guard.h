#pragma once
// Every handler runs inside guarded(): an error that escapes it ends the handler and shows the
// standard error box in the window's language, and the window goes on. Qt never sees an
// exception leave a slot.
#include <QString>
#include <exception>

#include "message_text.h"
#include "sfunc.h"

template <typename Handler>
void guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        SFunc::MSGDLG(SFunc::kError, QString(), errorText(e));
    } catch (...) {
        SFunc::MSGDLG(SFunc::kError, QString(), messageText(lumo::Message("err_unexpected")));
    }
}
