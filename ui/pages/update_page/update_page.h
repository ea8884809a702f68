#pragma once
// The Update page: a local update from a file, and the online update from the update server
// with its log. While a file is downloaded or sent, a progress bar shows how far it is; the
// page's Cancel button (or Esc) stops a download or the update-information request (a transfer
// to the device runs to its end).
#include <QElapsedTimer>
#include <QString>
#include <memory>

#include "pages/page.h"

namespace Ui {
class UpdatePage;
}
namespace lumo {
class Message;
class UpdateClient;
}  // namespace lumo

class UpdatePage : public Page {
    Q_OBJECT
public:
    explicit UpdatePage(PageContext& ctx, QWidget* parent = nullptr);
    ~UpdatePage() override;

    // The file dialog; a chosen file's full path replaces the file name box.
    void btn8Click();
    // The local update of the file named in the box.
    void btn9Click();
    // The online update, written line by line into the log.
    void btn_auto_updateClick();

private:
    void localUpdate();
    void onlineUpdate();
    void writeLog(const lumo::Message& line);
    bool confirmFiles(const QStringList& names);
    // Progress of a download (cancellable) or of a transfer to the device.
    void startProgress(const QString& name, bool downloading);
    // The progress row with text and a busy bar; Cancel takes input only when cancellable.
    void showProgressRow(const lumo::Message& text, bool cancellable);
    void showProgress(qint64 done, qint64 total);
    void endProgress();
    QString messageOf(const char* key) const;

    std::unique_ptr<Ui::UpdatePage> ui;
    QString progressName_;
    bool downloading_ = false;
    QElapsedTimer sinceRepaint_;
};
