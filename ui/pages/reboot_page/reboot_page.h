#pragma once
// The Reboot page. Its controls come with the reboot feature; until then it is an empty page.
#include <memory>

#include "pages/page.h"

namespace Ui {
class RebootPage;
}

class RebootPage : public Page {
    Q_OBJECT
public:
    explicit RebootPage(PageContext& ctx, QWidget* parent = nullptr);
    ~RebootPage() override;

private:
    std::unique_ptr<Ui::RebootPage> ui;
};
