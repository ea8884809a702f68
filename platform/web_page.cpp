/*
 * Passes the address, parsed strictly, to the desktop and returns its answer.
 */
#include "web_page.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumo {

bool openWebPage(const QString& address) {
    return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

}  // namespace lumo
