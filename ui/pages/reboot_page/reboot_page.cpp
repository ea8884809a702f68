#include "reboot_page.h"

#include "ui_reboot_page.h"

RebootPage::RebootPage(PageContext& ctx, QWidget* parent)
    : Page(ctx, parent), ui(std::make_unique<Ui::RebootPage>()) {
    ui->setupUi(this);
}

RebootPage::~RebootPage() = default;
