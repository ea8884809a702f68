#pragma once
// Every handler runs inside guarded(): an error that escapes it ends the handler and shows the
// standard error box in the window's language, and the window goes on. Qt never sees an
// exception leave a slot. When the outermost handler ends, windows whose closing was asked for
// while it waited on a print server are closed.
#include <QString>
#include <exception>

#include "message_text.h"
#include "sfunc.h"

namespace guard_detail {
int& depth();
void closeDeferredWindows();
}  // namespace guard_detail

template <typename Handler>
void guarded(Handler&& handler) noexcept {
    ++guard_detail::depth();
    try {
        handler();
    } catch (const std::exception& e) {
        SFunc::MSGDLG(SFunc::kError, QString(), errorText(e));
    } catch (...) {
        SFunc::MSGDLG(SFunc::kError, QString(), messageText(lumo::Message("err_unexpected")));
    }
    if (--guard_detail::depth() == 0) guard_detail::closeDeferredWindows();
}
