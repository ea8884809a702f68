// The floor of any Qt window program: QApplication and one label in a window, for the time from
// start to the first painted window.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("lumo"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
