// The references of the footprint benchmark, with the first-frame probe; as
// large as the application's window at its first start on a 1280 x 1024
// screen:
//   - a minimal Qt Quick window (a window, a rectangle and a line of text);
//   - with --controls, the least page of Qt Quick Controls in the
//     application's style: a window, a page stack, a tool bar and a list of
//     twenty controls in all.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

namespace {

constexpr const char *kMinimalWindow = R"(
import QtQuick
Window {
    width: 900; height: 600; visible: true; title: "minimal"
    Rectangle {
        anchors.fill: parent; color: "white"
        Text { anchors.centerIn: parent; text: "Hello"; font.pixelSize: 24 }
    }
}
)";

constexpr const char *kControlsPage = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    width: 900; height: 600; visible: true; title: "controls"
    StackView {
        anchors.fill: parent
        initialItem: Page {
            header: ToolBar {
                RowLayout { ToolButton { text: "A" } ToolButton { text: "B" } Label { text: "Title" } }
            }
            RowLayout {
                anchors.fill: parent
                ListView {
                    Layout.fillHeight: true; Layout.preferredWidth: 300
                    model: 12
                    delegate: ItemDelegate { width: 300; text: "Item " + index }
                    ScrollBar.vertical: ScrollBar {}
                }
                ColumnLayout {
                    Button { text: "Send" }
                    TextField { placeholderText: "text" }
                    Switch { text: "on" }
                    BusyIndicator { running: true }
                }
            }
        }
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    // The page takes the platform's style (Fusion here), as the application does.
    const bool controls = argc > 1 && qstrcmp(argv[1], "--controls") == 0;
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(controls ? kControlsPage : kMinimalWindow);
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
