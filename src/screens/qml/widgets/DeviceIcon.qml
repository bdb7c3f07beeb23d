import QtQuick
import Qinghedu

// A device's picture: the picture of its system when one is shipped,
// otherwise the drawn device of its type.
Item {
    id: icon
    property var deviceModel: null
    property string deviceType: "unknown"
    readonly property string pictureUrl: DeviceViews.iconUrl(icon.deviceModel, icon.deviceType)
    implicitWidth: 64
    implicitHeight: 64

    Image {
        objectName: "devicePicture"
        anchors.fill: parent
        visible: icon.pictureUrl !== ""
        source: icon.pictureUrl
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
    }
    ReceiveDeviceIcon {
        anchors.fill: parent
        visible: icon.pictureUrl === ""
        deviceType: icon.deviceType
    }
}
