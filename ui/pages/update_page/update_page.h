#pragma once
// The Update page. Its controls come with the update feature; until then it is an empty page.
#include <memory>

#include "pages/page.h"

namespace Ui {
class UpdatePage;
}

class UpdatePage : public Page {
    Q_OBJECT
public:
    explicit UpdatePage(PageContext& ctx, QWidget* parent = nullptr);
    ~UpdatePage() override;

private:
    std::unique_ptr<Ui::UpdatePage> ui;
};
