import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qinghedu

// A player for a local video file: a black box as wide as the view and 9/16
// of that high, centred, the picture fitted inside it, with playback
// controls that show while the pointer is over the box or playback stops.
// The player starts at once and goes with the view.
Item {
    id: widget
    objectName: "videoPreview"
    property string filePath: ""
    readonly property alias player: player
    readonly property bool failed: player.error !== ""

    function timeText(seconds) {
        const total = Math.max(0, Math.floor(seconds))
        const s = total % 60
        return Math.floor(total / 60) + ":" + (s < 10 ? "0" : "") + s
    }

    Rectangle {
        id: box
        objectName: "videoBox"
        width: widget.width
        height: width * 9 / 16
        anchors.centerIn: parent
        color: "black"
        clip: true

        VideoPlayer {
            id: player
            objectName: "videoPlayer"
            anchors.fill: parent
            source: widget.filePath
            visible: !widget.failed
        }

        Label {
            objectName: "videoError"
            visible: widget.failed
            anchors.fill: parent
            padding: 10
            text: "视频加载失败，路径是：" + widget.filePath
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        HoverHandler { id: hover }

        // The controls hide while playing and the pointer is elsewhere.
        Rectangle {
            id: controls
            objectName: "videoControls"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 40
            color: "#99000000"
            visible: player.loaded && !widget.failed
            opacity: hover.hovered || !player.playing || seekBar.pressed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 12
                spacing: 8
                CustomIconButton {
                    objectName: "videoPlayPause"
                    focusPolicy: Qt.NoFocus
                    iconName: player.playing ? "pause" : "play"
                    iconColor: "white"
                    onClicked: player.playing ? player.pause() : player.play()
                }
                Slider {
                    id: seekBar
                    objectName: "videoSeekBar"
                    Layout.fillWidth: true
                    focusPolicy: Qt.NoFocus
                    from: 0
                    to: Math.max(player.duration, 0.001)
                    value: pressed ? value : player.position
                    onMoved: player.seek(value)
                }
                Label {
                    objectName: "videoTime"
                    text: widget.timeText(player.position) + " / " + widget.timeText(player.duration)
                    color: "white"
                    font.pixelSize: 12
                }
            }
        }
    }
}
