#pragma once
// Reads lumo-sim's standard input while it runs and hands on each line whole; a line longer
// than any request is handed on as one refused line, not in pieces. POSIX only.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace lumo::sim {

class ControlInput : public QObject {
    Q_OBJECT
public:
    explicit ControlInput(QObject* parent = nullptr);
    ~ControlInput() override;

    // Starts watching standard input, if there is one. At its end it stops looking.
    void start();

signals:
    // Without its line end; an overlong line comes cut off after one byte past the limit.
    void line(const QByteArray& line);
    void trouble(const QString& message);

private:
    void readInput();
    void takeLines();

    std::unique_ptr<QSocketNotifier> input_;
    QByteArray pending_;
    bool skipping_ = false;  // within a line too long to be a request: drop up to its end
};

}  // namespace lumo::sim
