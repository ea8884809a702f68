#pragma once
// The controls of a page that show one print server's values. Before every fill they are
// emptied, so nothing shown comes from a device connected earlier; a control the fill did not
// reach is blank but was never read, and a setting sent from it would overwrite the device's
// value with nothing. A control counts as read once a fill sets it or the user edits it.
#include <QString>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

class DeviceFields {
public:
    // label gives the control's name in the window's language when a message needs it.
    using Label = std::function<QString()>;
    void add(QLineEdit* box, Label label);
    void add(QComboBox* box, Label label);

    // Empties every control and marks it unread.
    void clear();
    // A fill reached the control.
    static void markRead(QWidget* control);
    static bool isRead(const QWidget* control);
    // Throws an Error naming the first of controls that was never read.
    void requireRead(std::initializer_list<const QWidget*> controls) const;

private:
    struct Field {
        QWidget* control;
        Label label;
    };
    std::vector<Field> fields_;
};
