import QtQuick

// Cross-fades through its child views: every `interval` ms the current one
// fades out in `fadeDuration` ms and the next fades in. With fewer than two
// children, or while `running` is off, it stands still.
Item {
    id: slideshow
    default property list<Item> slides
    property int interval: 6000
    property int fadeDuration: 300
    property bool running: true
    property int currentIndex: 0
    property real currentOpacity: 1

    implicitWidth: slides.length > 0 ? slides[currentIndex].implicitWidth : 0
    implicitHeight: slides.length > 0 ? slides[currentIndex].implicitHeight : 0

    Item {
        id: stage
        anchors.fill: parent
        opacity: slideshow.currentOpacity
        Behavior on opacity { NumberAnimation { duration: slideshow.fadeDuration } }
    }

    function place() {
        for (let i = 0; i < slides.length; ++i) {
            slides[i].parent = stage
            slides[i].width = Qt.binding(() => stage.width)
            slides[i].visible = Qt.binding(() => slideshow.currentIndex === i)
        }
    }
    onSlidesChanged: place()
    Component.onCompleted: place()

    // A tick fades the current child out; the swap follows the fade.
    Timer {
        id: ticker
        objectName: "slideshowTimer"
        interval: slideshow.interval
        repeat: true
        running: slideshow.running && slideshow.slides.length >= 2
        onTriggered: {
            slideshow.currentOpacity = 0
            swap.restart()
        }
    }
    Timer {
        id: swap
        interval: slideshow.fadeDuration
        onTriggered: {
            slideshow.currentIndex = (slideshow.currentIndex + 1) % slideshow.slides.length
            slideshow.currentOpacity = 1
        }
    }
}
