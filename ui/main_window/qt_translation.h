#pragma once
// Qt's own texts (the buttons of message boxes, the standard dialogs) in the window's language:
// Chinese through the Qt translations the system has installed, English as built in.
#include <QString>
#include <memory>

class QTranslator;

class QtTranslation {
public:
    QtTranslation();
    ~QtTranslation();
    // Installs the translator for "CHS" and removes it for any other language. False when the
    // system has no Chinese translations of Qt (Qt then stays English).
    bool use(const QString& language);

private:
    std::unique_ptr<QTranslator> translator_;
    bool installed_ = false;
};
