import QtQuick
import QtQuick.Controls

// The messages of a conversation, newest first and drawn from the bottom up:
// the list's end (its oldest message) is at the top.
//
// While the newest message is in view it stays in view when the list's
// height changes (the outbox strip above the input comes and goes). The list
// itself keeps its bottom edge in place then, but the attached scroll bar
// puts its old position back afterwards, which leaves the newest message
// partly below the list once the height grows again.
ListView {
    id: list
    // Whether the newest message was in view after the last scroll at the
    // list's settled height.
    property bool showsNewest: true
    property real settledHeight: 0

    clip: true
    verticalLayoutDirection: ListView.BottomToTop
    topMargin: 8
    bottomMargin: 8
    ScrollBar.vertical: ScrollBar {}

    onContentYChanged: if (height === settledHeight) showsNewest = atYEnd
    // After the scroll bar has had its say.
    onHeightChanged: Qt.callLater(settle) // qmllint disable type

    function settle() {
        if (showsNewest && !atYEnd)
            contentY = originY + contentHeight + bottomMargin - height
        settledHeight = height
    }
}
