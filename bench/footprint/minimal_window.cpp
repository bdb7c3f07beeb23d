// The reference of the footprint benchmark: a minimal Qt Quick window (a
// window, a rectangle and a line of text), with the first-frame probe; as large as the application's window at its
// first start on a 1280 x 1024 screen.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    width: 900; height: 600; visible: true; title: "minimal"
    Rectangle {
        anchors.fill: parent; color: "white"
        Text { anchors.centerIn: parent; text: "Hello"; font.pixelSize: 24 }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
