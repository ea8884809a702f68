#pragma once
// The printer installation wizard, opened by the Home page's Add Printer button. Its steps come
// with the printer installation; for now it opens and closes.
#include <QDialog>
#include <memory>

namespace Ui {
class Tprt_wizard;
}

class Tprt_wizard : public QDialog {
    Q_OBJECT
public:
    explicit Tprt_wizard(const QString& language, QWidget* parent = nullptr);
    ~Tprt_wizard() override;

private:
    std::unique_ptr<Ui::Tprt_wizard> ui;
};
