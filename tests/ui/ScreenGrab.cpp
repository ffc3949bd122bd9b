// quirla_screengrab FILE.png: saves the whole screen of the X display in
// DISPLAY as a PNG file. scripts/screenshots uses it under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication Application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quirla_screengrab FILE.png\n");
        return 2;
    }
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen || !Screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "quirla_screengrab: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
