import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// One local-network transfer while it runs and after it ends: its files, the
// whole session's progress and the button that cancels or leaves it.
// navArgs: showAppBar, closeSessionOnClose, sessionId.
Page {
    id: page
    objectName: "progressPage"
    property int navId
    property var navArgs: ({})
    property bool showDetails: true
    readonly property bool showAppBar: navArgs.showAppBar === true

    ProgressPageModel {
        id: session
        sessionId: page.navArgs.sessionId || ""
        closeSessionOnClose: page.navArgs.closeSessionOnClose === true
        navId: page.navId
    }

    readonly property string pageTitle: session.receiving ? qsTranslate("progressPage", "正在接收文件")
                                                    : qsTranslate("progressPage", "正在发送文件")

    function handleBack() { return session.handleBack() }

    function showError(message) {
        Navigator.openDialog("ErrorDialog", { errorMessage: message })
    }

    Component.onCompleted: Qt.callLater(session.start) // qmllint disable type

    background: Rectangle { color: Theme.bg }

    header: ToolBar {
        visible: page.showAppBar && session.hasSession
        height: visible ? implicitHeight : 0
        background: Rectangle { color: Theme.bg }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "progressBack"
                contentItem: AppIcon { name: "arrowBack"; color: Theme.onBg }
                onClicked: Navigator.back()
            }
            Label {
                objectName: "progressAppBarTitle"
                Layout.fillWidth: true
                text: page.pageTitle
                color: Theme.onBg
                font.pixelSize: 20
            }
        }
    }

    // Neither this page's session nor any other left.
    Button {
        objectName: "progressDoneReturn"
        visible: !session.hasSession
        anchors.centerIn: parent
        highlighted: true
        text: "传输完成，点我返回"
        onClicked: Navigator.popToRoot()
    }

    ListView {
        id: list
        objectName: "progressFileList"
        visible: session.hasSession
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        clip: true
        model: session.fileRows
        bottomMargin: 150 + 20
        boundsBehavior: Flickable.StopAtBounds

        header: Column {
            width: list.width
            spacing: 10
            topPadding: 20
            bottomPadding: 10
            Label {
                objectName: "progressTitle"
                visible: !page.showAppBar
                text: page.pageTitle
                color: Theme.onBg
                font.pixelSize: 28
            }
            Row {
                visible: !page.showAppBar && session.receiving
                spacing: 0
                Label { text: qsTranslate("settingsTab.receive", "保存目录") + ": "; color: "grey" }
                Label {
                    objectName: "progressDestination"
                    text: session.destinationDirectory
                    color: Theme.primary
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: DesktopFiles.openFolder("", session.destinationDirectory)
                    }
                }
            }
            TextEdit {
                objectName: "progressSendError"
                visible: session.sendErrorMessage !== ""
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: session.sendErrorMessage
                color: "orange"
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string name
            required property string sizeText
            required property string fileType
            required property real progress
            required property string path
            required property string errorMessage
            required property bool canOpen
            required property string statusText
            required property bool inProgress
            required property bool skipped
            required property bool failed
            width: list.width
            height: 66

            MouseArea {
                anchors.fill: parent
                enabled: row.canOpen
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: DesktopFiles.openFile(row.path)
            }

            RowLayout {
                anchors.fill: parent
                spacing: 10
                FilePathThumbnail {
                    path: row.path
                    fileType: row.fileType
                    cacheWidth: 64
                    backdrop: Theme.bg
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: row.name
                            color: Theme.onBg
                            font.pixelSize: 16
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Label {
                            text: " (" + row.sizeText + ")"
                            color: Theme.onBg
                            font.pixelSize: 16
                        }
                    }
                    CustomProgressBar {
                        objectName: "progressFileBar_" + row.index
                        visible: row.inProgress
                        Layout.fillWidth: true
                        cornerRadius: 10
                        progress: row.progress
                    }
                    RowLayout {
                        visible: !row.inProgress
                        spacing: 4
                        Label {
                            objectName: "progressFileStatus_" + row.index
                            text: row.statusText
                            color: row.skipped ? "grey" : row.failed ? "orange" : Theme.primary
                        }
                        AbstractButton {
                            objectName: "progressFileError_" + row.index
                            visible: row.errorMessage !== ""
                            implicitWidth: 20
                            implicitHeight: 20
                            contentItem: AppIcon { name: "info"; color: "orange"; size: 20 }
                            onClicked: page.showError(row.errorMessage)
                        }
                    }
                }
            }
        }
    }

    // The session's card, fixed at the bottom over the list.
    Pane {
        id: card
        objectName: "progressCard"
        visible: session.hasSession
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 15
        padding: 15
        background: Rectangle { color: Theme.cardColorWithElevation; radius: Theme.radius }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 5
            Label {
                objectName: "progressSessionLabel"
                text: session.statusText
                color: Theme.onBg
                font.pixelSize: 20
            }
            CustomProgressBar {
                objectName: "progressOverallBar"
                Layout.fillWidth: true
                Layout.topMargin: 5
                cornerRadius: 5
                progress: session.overallProgress
            }
            Column {
                Layout.fillWidth: true
                visible: opacity > 0
                opacity: page.showDetails ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Label {
                    objectName: "progressFilesLine"
                    text: qsTranslate("progressPage.total", "文件：") + session.finishedCount + " / " + session.countedFiles
                    color: Theme.onBg
                }
                Label {
                    objectName: "progressSizeLine"
                    text: qsTranslate("progressPage.total", "大小：") + session.transferredText + " / " + session.totalText
                    color: Theme.onBg
                }
                Label {
                    objectName: "progressSpeedLine"
                    visible: session.speedText !== ""
                    text: qsTranslate("progressPage.total", "速度：") + session.speedText + "/s"
                    color: Theme.onBg
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                IconTextButton {
                    objectName: "progressDetailsToggle"
                    iconName: "info"
                    text: page.showDetails ? qsTranslate("progressPage", "隐藏") : qsTranslate("progressPage", "高级")
                    onClicked: page.showDetails = !page.showDetails
                }
                IconTextButton {
                    objectName: "progressLeave"
                    iconName: session.sending ? "close" : "checkCircle"
                    text: session.sending ? qsTranslate("general", "取消") : qsTranslate("general", "完成")
                    onClicked: session.leave()
                }
            }
        }
    }
}
