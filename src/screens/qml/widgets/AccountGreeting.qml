import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The two greeting lines of the sign-in and registration pages.
ColumnLayout {
    spacing: 4
    Label {
        text: "嗨！"
        font.pixelSize: 26
        font.bold: true
        color: Theme.onBg
    }
    Label {
        text: "欢迎使用青禾渡！"
        font.pixelSize: 26
        font.bold: true
        color: Theme.onBg
    }
}
