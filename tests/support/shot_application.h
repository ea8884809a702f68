#pragma once
// The application the picture tools draw in: Qt's offscreen platform where no display runs,
// and the font lumo-config sets, so the pictures show what users see.
#include <QApplication>
#include <QFont>

namespace lumo::test {

class ShotApplication {
public:
    ShotApplication(int& argc, char** argv) : app_(argc, argv) {
        QFont font = QApplication::font();
        font.setPixelSize(12);  // as lumo-config sets it
        QApplication::setFont(font);
    }
    QApplication& app() { return app_; }

private:
    // Constructed before the application, which reads the platform once.
    struct Platform {
        Platform() {
            if (qEnvironmentVariableIsEmpty("DISPLAY") &&
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    } platform_;
    QApplication app_;
};

}  // namespace lumo::test
