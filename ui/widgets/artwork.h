#pragma once
// The tool's own pictures, drawn in code so that every copy has them: the logo used when
// css/logo.png is missing, and the banners of the wait dialogs.
#include <QPixmap>
#include <QSize>

namespace artwork {

QPixmap logo(QSize size);
// kind picks the symbol drawn on the banner.
enum class Banner { Network, Usb, Cloud };
QPixmap banner(QSize size, Banner kind);
// The printer wizard's banner: room for two lines of text on the left, a printer on the right.
QPixmap wizardBanner(QSize size);

}  // namespace artwork
