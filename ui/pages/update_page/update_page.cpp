#include "update_page.h"

#include "ui_update_page.h"

UpdatePage::UpdatePage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::UpdatePage>()) {
    ui->setupUi(this);
}

UpdatePage::~UpdatePage() = default;
