import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The day's log files on disk, listed each time the page is built, each
// with a button that shows it in the file manager.
Page {
    id: page
    objectName: "appLogsPage"
    property int navId
    property var navArgs: ({})
    readonly property appLogListing logs: DebugTools.appLogs()

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: "应用日志"; backName: "appLogsBack" }

    Label {
        objectName: "appLogsError"
        visible: page.logs.error !== ""
        anchors.fill: parent
        anchors.margins: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: visible ? "日志加载异常：" + page.logs.error : ""
        color: Theme.onBg
    }

    ListView {
        objectName: "appLogsList"
        visible: page.logs.error === ""
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        spacing: 8
        model: visible ? page.logs.files : []
        delegate: RowLayout {
            id: row
            required property logFile modelData
            required property int index
            objectName: "appLogRow" + row.index
            width: ListView.view.width
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.title
                    color: Theme.onBg
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.path
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.WrapAnywhere
                }
            }
            IconTextButton {
                objectName: "appLogOpenFolder" + row.index
                raised: true
                text: "打开文件所在目录"
                onClicked: DesktopFiles.openFolder(row.modelData.name, row.modelData.folder)
            }
        }
    }
}
