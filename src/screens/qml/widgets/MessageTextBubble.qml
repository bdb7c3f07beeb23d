import QtQuick
import Qinghedu

// A text message in its bubble, in both conversations: at most 20 lines with
// "更多" when there are more, the text's own menu, and a double tap that
// opens the whole text (`openRequested`, as "更多" does).
CustomBubble {
    id: bubble
    property alias textName: preview.objectName
    property alias text: preview.text
    property alias menuItems: preview.menuItems
    property real maxWidth
    signal openRequested()
    signal menuItemChosen(string id)

    limitWidth: maxWidth - 24
    TextPreviewWidget {
        id: preview
        maxLines: 20
        overflowText: "更多"
        overflowBackground: bubble.color
        onOverflowClicked: bubble.openRequested()
        onMenuItemChosen: (id) => bubble.menuItemChosen(id)
    }
    TapHandler {
        onDoubleTapped: bubble.openRequested()
    }
}
