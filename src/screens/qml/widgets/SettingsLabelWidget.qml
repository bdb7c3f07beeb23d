import QtQuick
import QtQuick.Controls
import Qinghedu

// A navigation row showing a value at its right end. Without valueColor the
// value takes the outline colour and the chevron the secondary colour; with
// it both take valueColor.
SettingsWrapperWidget {
    id: row
    property string value
    property var valueColor: undefined
    readonly property bool hasValueColor: valueColor !== undefined && valueColor !== null

    arrowColor: hasValueColor ? valueColor : Theme.secondary

    Label {
        objectName: row.objectName ? row.objectName + "Value" : ""
        anchors.fill: parent
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        text: row.value
        elide: Text.ElideLeft
        color: row.hasValueColor ? row.valueColor : Theme.outline
    }
}
