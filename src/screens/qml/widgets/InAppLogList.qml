import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The lines of an in-app log (`entries`, as its notifier keeps them): the
// time in green bold, then the text, which a tap copies.
Column {
    id: list
    property list<logEntry> entries
    topPadding: 20
    Repeater {
        model: list.entries
        delegate: RowLayout {
            id: line
            required property logEntry modelData
            required property int index
            objectName: "logLine" + line.index
            width: list.width
            spacing: 0
            Label {
                Layout.alignment: Qt.AlignTop
                text: "[" + DebugTools.logTime(line.modelData.timestamp) + "] "
                color: "green"
                font.weight: Font.Bold
            }
            CopyableText {
                Layout.fillWidth: true
                name: line.modelData.log
                value: line.modelData.log
                color: Theme.onBg
            }
        }
    }
}
