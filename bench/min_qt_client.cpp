// The floor of any Qt client program: QCoreApplication and one QTcpSocket making the same
// get_system_info exchange as lumo-cli over the network link, with Qt's own event dispatcher as
// lumo-cli uses it. Nothing else loads.
//   lumo-bench-qt-client PORT
#include <QCoreApplication>
#include <QTcpSocket>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QByteArray body = R"({"cmd":"get_system_info"})";
    uint32_t sum = 0;
    for (const char c : body) sum += uint8_t(c);
    QByteArray frame("\x55\xAA", 2);
    frame += char(body.size() & 0xFF);
    frame += char(body.size() >> 8);
    for (int i = 0; i < 4; ++i) frame += char(sum >> (8 * i));
    frame += body;

    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(atoi(argv[1])));
    if (!s.waitForConnected(5000)) return 3;
    s.write(frame);
    QByteArray reply;
    while (reply.size() < 8 || reply.size() < 8 + (uint8_t(reply[2]) | uint8_t(reply[3]) << 8)) {
        if (!s.waitForReadyRead(5000)) return 1;
        reply += s.readAll();
    }
    std::printf("%s\n", reply.constData() + 8);
    return 0;
}
