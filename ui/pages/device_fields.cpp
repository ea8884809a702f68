#include "device_fields.h"

#include <QComboBox>
#include <QLineEdit>

#include "errors.h"

namespace {
constexpr const char* kRead = "lumoRead";
}

void DeviceFields::add(QLineEdit* box, Label label) {
    fields_.push_back({box, std::move(label)});
    QObject::connect(box, &QLineEdit::textEdited, box, [box] { markRead(box); });
}

void DeviceFields::add(QComboBox* box, Label label) {
    fields_.push_back({box, std::move(label)});
    // activated comes from the user only, never from a fill or a language switch.
    QObject::connect(box, &QComboBox::activated, box, [box] { markRead(box); });
}

void DeviceFields::clear() {
    for (const Field& f : fields_) {
        if (auto* line = qobject_cast<QLineEdit*>(f.control)) line->clear();
        if (auto* box = qobject_cast<QComboBox*>(f.control)) box->setCurrentIndex(-1);
        f.control->setProperty(kRead, false);
    }
}

void DeviceFields::markRead(QWidget* control) {
    control->setProperty(kRead, true);
}

bool DeviceFields::isRead(const QWidget* control) {
    // Controls never cleared (a page not yet filled) hold what the user sees as typed.
    const QVariant v = control->property(kRead);
    return !v.isValid() || v.toBool();
}

void DeviceFields::requireRead(std::initializer_list<const QWidget*> controls) const {
    for (const QWidget* c : controls) {
        if (isRead(c)) continue;
        QString name = c->objectName();
        for (const Field& f : fields_)
            if (f.control == c) name = f.label();
        throw lumo::Error("err_not_read", {name});
    }
}
