#pragma once
// A page of the main window's page stack. The main window shows it, and when a device is
// ready asks it to fill itself from the device.
#include <QWidget>

#include "page_context.h"

class Page : public QWidget {
    Q_OBJECT
public:
    Page(PageContext& ctx, QWidget* parent = nullptr) : QWidget(parent), ctx_(ctx) {
        setProperty("lumoKind", QStringLiteral("page"));
    }
    // Reads the device and sets the controls; may throw (the caller runs it guarded).
    virtual void fill() {}
    // Called before and after the language file is applied again to the main window.
    virtual void languageChanging() {}
    virtual void languageChanged() {}

protected:
    PageContext& ctx_;
};
