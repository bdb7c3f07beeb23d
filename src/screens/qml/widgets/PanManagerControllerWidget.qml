import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// The folder bar of a drive page: the breadcrumb from "根目录" to the shown
// folder, the running transfer of the drive's endpoint, and the folder
// actions (create; below the root also delete and rename the shown folder).
// `model` is the page's PanFolderModel.
RowLayout {
    id: bar
    objectName: "panFolderBar"
    property PanFolderModel model: null
    // nothing is shown to act in while the shown folder could not be listed
    readonly property bool usable: !!model && (model.count > 0 || model.failure === "")
    spacing: 4

    ListView {
        id: crumbs
        objectName: "panBreadcrumb"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        Layout.leftMargin: 6
        orientation: ListView.Horizontal
        clip: true
        model: bar.model ? bar.model.breadcrumb : []
        delegate: Button {
            required property panCrumb modelData
            required property int index
            objectName: "panCrumb_" + modelData.name
            flat: true
            text: modelData.name
            font.bold: index === crumbs.count - 1
            palette.buttonText: Theme.primary
            onClicked: PanFolderActions.selectFolder(bar.model.driveKey, modelData.path)
        }
    }

    Item {
        objectName: "panRunningTransfer"
        visible: !!bar.model && bar.model.running.active
        Layout.preferredWidth: 100
        Layout.preferredHeight: 16
        CustomProgressBar {
            anchors.verticalCenter: parent.verticalCenter
            width: 100
            progress: bar.model && bar.model.running.active ? bar.model.running.percent : 0
        }
        TapHandler {
            onTapped: PanActions.showTransfers(bar.model.driveKey, bar.model.running.isUpload)
        }
    }
    CustomIconButton {
        objectName: "panCreateFolder"
        enabled: bar.usable
        iconName: "createFolder"
        tip: qsTranslate("drivePage", "创建文件夹")
        onClicked: PanFolderActions.askFolderName(bar.model.driveKey, false, true)
    }
    CustomIconButton {
        objectName: "panDeleteCurrentFolder"
        enabled: bar.usable
        visible: !!bar.model && !bar.model.atRoot
        iconName: "delete"
        tip: qsTranslate("drivePage", "清空文件夹")
        onClicked: PanFolderActions.deleteFolder(bar.model.driveKey, true, "", bar.mapToItem(null, 0, 0, bar.width, bar.height))
    }
    CustomIconButton {
        objectName: "panRenameCurrentFolder"
        enabled: bar.usable
        Layout.rightMargin: 8
        visible: !!bar.model && !bar.model.atRoot
        iconName: "edit"
        onClicked: PanFolderActions.askFolderName(bar.model.driveKey, true, true)
    }
}
