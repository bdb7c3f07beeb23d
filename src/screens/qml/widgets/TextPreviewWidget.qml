import QtQuick
import Qinghedu

// A message text, selectable with the mouse and the keyboard, whose web
// addresses are drawn as links. With `maxLines` (0: no limit) the text is cut
// after that many lines and, when `overflowText` is set, the end of the last
// line is covered by "… " and that text as a link (overflowClicked). A
// secondary click opens the selection menu: the caller's `menuItems`
// ([{id, text}], answered by menuItemChosen(id)), then copy and select all.
Item {
    id: widget
    property string text
    property int maxLines: 0
    property string overflowText
    // The colour the text lies on: the overflow row clears the text under it
    // with this colour.
    property color overflowBackground: Theme.bg
    property var menuItems: []
    // The latest selection, as plain text.
    readonly property string selectedText: menu.selectedText
    readonly property bool cut: maxLines > 0 && edit.lineCount > maxLines

    signal overflowClicked()
    signal menuItemChosen(string id)

    readonly property renderedText rendered: TextViews.render(text)
    // Every line has the same height: one font, one paragraph.
    readonly property real lineHeight: edit.lineCount > 0 ? edit.contentHeight / edit.lineCount : 0

    implicitWidth: edit.implicitWidth
    implicitHeight: cut ? Math.ceil(lineHeight * maxLines) : edit.implicitHeight
    clip: cut

    TextEdit {
        id: edit
        objectName: "textPreviewText"
        width: widget.width
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: true
        activeFocusOnPress: true
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        text: widget.rendered.html
        font.pixelSize: 16
        font.weight: Font.Normal
        color: Theme.onBg
        selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
        // Transparent: selected text keeps its own colours, links stay blue.
        selectedTextColor: "transparent"
        onLinkActivated: (link) => TextViews.onSpecialTextTap(widget.rendered.links[Number(link)])
        // Copy puts plain text on the clipboard, never the rich text.
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.Copy)) {
                menu.copySelection()
                event.accepted = true
            }
        }

        HoverHandler {
            cursorShape: edit.hoveredLink ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => menu.popup(edit, point.position.x, point.position.y)
        }
    }

    // "… " and the overflow link over the end of the last visible line.
    Rectangle {
        visible: widget.cut && widget.overflowText.length > 0
        anchors.right: parent.right
        y: widget.lineHeight * (widget.maxLines - 1)
        width: overflowRow.implicitWidth
        height: widget.lineHeight
        color: widget.overflowBackground
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.3)
        }
        Row {
            id: overflowRow
            anchors.verticalCenter: parent.verticalCenter
            Text {
                text: "… "
                font.pixelSize: 16
                color: Theme.onBg
            }
            Text {
                objectName: "textPreviewMore"
                text: widget.overflowText
                font.pixelSize: 16
                color: Theme.onBackground
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: widget.overflowClicked()
                }
            }
        }
    }

    TextSelectionMenu {
        id: menu
        edit: edit
        menuItems: widget.menuItems
        onMenuItemChosen: (id) => widget.menuItemChosen(id)
    }
}
