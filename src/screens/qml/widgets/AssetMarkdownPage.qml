import QtQuick
import QtQuick.Controls
import Qinghedu

// A page that shows a document shipped with the program (`asset`, a name
// under assets/) rendered as Markdown under the page's `title`; empty when it
// cannot be read.
Page {
    id: page
    property int navId
    property var navArgs: ({})
    property string asset
    readonly property string document: asset !== "" ? About.readAsset(asset) : ""

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: page.title; backName: page.objectName + "Back" }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        TextEdit {
            objectName: page.objectName + "Text"
            width: scroll.availableWidth
            padding: 15
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.MarkdownText
            text: page.document
            color: Theme.onBg
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
        }
    }
}
