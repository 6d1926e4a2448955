// Developer tool: saves a picture of the whole X screen (e.g. an Xvfb display) as PNG.
// Usage: orv-xgrab out.png [delay-ms]
#include <cstdio>
#include <cstdlib>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orv-xgrab out.png [delay-ms]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    if (argc > 2) QThread::msleep(static_cast<unsigned long>(std::atol(argv[2])));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "orv-xgrab: no screen\n");
        return 1;
    }
    const QPixmap shot = screen->grabWindow(0);
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "orv-xgrab: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
