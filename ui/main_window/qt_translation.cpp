/*
 * Swaps one owned translator in and out of the application: each switch takes it out first, then
 * "CHS" alone installs it again.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslation::QtTranslation() : translator_(std::make_unique<QTranslator>()) {}

QtTranslation::~QtTranslation() {
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
}

bool QtTranslation::use(const QString& language) {
    if (installed_) {
        QCoreApplication::removeTranslator(translator_.get());
        installed_ = false;
    }
    if (language != QLatin1String("CHS")) return true;
    // Once loaded, the texts stay in translator_, so a later switch back to "CHS" skips the load.
    if (translator_->isEmpty() &&
        !translator_->load(QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installed_ = QCoreApplication::installTranslator(translator_.get());
    return installed_;
}
