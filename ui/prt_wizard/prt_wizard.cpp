#include "prt_wizard.h"

#include "sfunc.h"
#include "ui_prt_wizard.h"

Tprt_wizard::Tprt_wizard(const QString& language, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tprt_wizard>()) {
    ui->setupUi(this);
    setFixedSize(size());
    SFunc::Language_Set(this, language);
}

Tprt_wizard::~Tprt_wizard() = default;
