#pragma once
// The remote printing parameters dialog, opened by the System page's "Remote printing
// parameters" button: the application id, key, server address and device number of the SYS and
// Yinbao MQTT services, read from the print server when it opens and written back with
// "set_remote" on Apply, optionally with an eth0 MAC address made from the SYS device number and
// a restart.
#include <QDialog>
#include <memory>

class PageContext;
namespace Ui {
class Tremote_par;
}

class Tremote_par : public QDialog {
    Q_OBJECT
public:
    // Fills the boxes from the print server over the main window's current link; an error of
    // the link is shown in the standard error box and the dialog opens with empty boxes.
    explicit Tremote_par(PageContext& ctx, QWidget* parent = nullptr);
    ~Tremote_par() override;

    // Apply: refused with a message, nothing sent, when the parameters were not read from the
    // device (their empty boxes would overwrite them) or when "Modify eth0 MAC addr" is ticked
    // and the SYS device number does not end in a decimal number. Otherwise "set_remote" with
    // the eight boxes; when it got an answer, the MAC address (if ticked), msg002 when the
    // device accepted, and the restart (if ticked). Errors show the standard error box.
    void btn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormCreate();

    PageContext& ctx_;
    std::unique_ptr<Ui::Tremote_par> ui;
    // The reply held the "mqtt" object, so the boxes show the device's values.
    bool read_ = false;
};
