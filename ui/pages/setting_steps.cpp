/*
 * Carries the parts of changing a device setting that pages have in common. A caller asks through
 * confirmSetting and stops when it returns false, turns its controls into values with wholeNumber
 * and itemIndex, sends its own command, and hands the reply to reportSetting, which picks the
 * message for the verdict. Bad entries and an explained silence leave as exceptions, so callers
 * need a handler above them. Nothing is remembered between calls.
 */
#include "setting_steps.h"

#include <QComboBox>
#include <limits>

#include "compacket.h"
#include "errors.h"
#include "replies.h"
#include "sfunc.h"

namespace lumo {

namespace {
QString message(PageContext& ctx, const char* key) {
    return SFunc::Language_Msg(ctx.mainWindow(), ctx.language(), QString::fromLatin1(key));
}
}  // namespace

bool confirmSetting(PageContext& ctx, const char* key) {
    ctx.requireDevice();
    if (SFunc::MSGDLG(SFunc::kQuestion, QString(), message(ctx, key)) != SFunc::kOk) return false;
    ctx.requireDevice();
    return true;
}

void explainSilence(PageContext& ctx) {
    const Message why = ctx.com().silence(ctx.ctype());
    if (!why.isEmpty()) throw LinkError(why);
}

void showInfo(PageContext& ctx, const char* key) {
    SFunc::MSGDLG(SFunc::kInfo, QString(), message(ctx, key));
}

void reportSetting(PageContext& ctx, const QByteArray& reply) {
    switch (replyVerdict(reply)) {
        case Verdict::Refused:
            showInfo(ctx, "msg029");
            break;
        case Verdict::NoReply:
            showInfo(ctx, "msg030");
            break;
        case Verdict::NoVerdict:
            showInfo(ctx, "msg031");
            break;
        case Verdict::Accepted:
            showInfo(ctx, "msg023");
            break;
    }
}

int wholeNumber(const QString& text, const QString& field) {
    const QString t = text.trimmed();
    // Throws on both paths; the int return type just lets callers write "return fail()". A blank
    // entry gets its own message.
    auto fail = [&]() -> int {
        if (t.isEmpty()) throw Error("err_number_empty", {field});
        throw Error("err_number_bad", {field, text});
    };
    qsizetype i = 0;
    // The sign is taken before the base prefix, so "-$10" gives -16, while "$-10" is refused
    // because "-" is no digit.
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    int base = 10;
    if (i < t.size() && t[i] == u'$') {
        base = 16;
        ++i;
    } else if (t.mid(i, 2).compare(u"0x", Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    const QString digits = t.mid(i);
    if (digits.isEmpty()) return fail();
    qint64 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int d = -1;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        if (d < 0) return fail();
        value = value * base + d;
        // One past the int maximum passes here because 2147483648 is valid after a minus sign;
        // without one, the check after the loop refuses it. Testing after each digit also keeps
        // the 64-bit value from overflowing on a long entry.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            throw Error("err_number_too_large", {field, text});
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) throw Error("err_number_too_large", {field, text});
    return int(value);
}

int itemIndex(const QComboBox* box) {
    const int i = box->currentIndex();
    if (!box->isEditable()) return i;
    // Typed text that matches no item leaves nothing selected, as the classic drop-down does.
    if (i >= 0 && box->itemText(i) == box->currentText()) return i;
    return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace lumo
