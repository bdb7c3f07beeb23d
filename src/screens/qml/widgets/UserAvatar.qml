import QtQuick
import QtQuick.Controls
import Qinghedu

// The session's avatar in a circle of `size`: the not-signed-in picture
// while signed out, the default picture for an account without an avatar,
// else the account's avatar (cached on disk), with a ring while it loads
// and the default picture when it cannot be loaded.
Item {
    id: avatar
    property int size: 64
    property bool round: true

    readonly property userSession userState: User.state
    readonly property bool logined: userState ? userState.logined : false
    readonly property string address: logined && userState.account ? userState.account.avatar : ""
    // "signedOut", "default", "loading" or "image".
    readonly property string shows: {
        if (!logined)
            return "signedOut"
        if (address === "" || remote.status === Image.Error)
            return "default"
        return remote.status === Image.Ready ? "image" : "loading"
    }

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: avatar.round ? width / 2 : 0
        color: Theme.secondaryContainer

        Image {
            objectName: "userAvatarPlaceholder"
            anchors.fill: parent
            visible: avatar.shows !== "image"
            // Served by AccountPictures.
            source: avatar.logined ? "image://account/logined" : "image://account/not-login"
            sourceSize.width: avatar.size * 2
            sourceSize.height: avatar.size * 2
            fillMode: Image.PreserveAspectCrop
        }
        // Loads the avatar; shown only through the picture below.
        Image {
            id: remote
            objectName: "userAvatarImage"
            anchors.fill: parent
            source: avatar.address
            visible: false
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
        }
        // The avatar cut to the circle (an item clips only to its bounds),
        // filling it as PreserveAspectCrop does; made while it shows.
        Loader {
            anchors.fill: parent
            active: avatar.shows === "image"
            sourceComponent: Canvas {
                id: picture
                objectName: "userAvatarPicture"
                readonly property string source: avatar.address
                function show() {
                    if (source !== "" && !isImageLoaded(source))
                        loadImage(source)
                    requestPaint()
                }
                Component.onCompleted: show()
                onSourceChanged: show()
                onImageLoaded: requestPaint()
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    if (source === "" || !isImageLoaded(source) || remote.implicitWidth <= 0 || remote.implicitHeight <= 0)
                        return
                    if (avatar.round) {
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
                        ctx.closePath()
                        ctx.clip()
                    }
                    const scale = Math.max(width / remote.implicitWidth, height / remote.implicitHeight)
                    const w = width / scale
                    const h = height / scale
                    ctx.drawImage(source, (remote.implicitWidth - w) / 2, (remote.implicitHeight - h) / 2, w, h,
                                  0, 0, width, height)
                }
            }
        }
    }
    // The ring while the avatar loads; made while it shows.
    Loader {
        anchors.centerIn: parent
        active: avatar.shows === "loading"
        sourceComponent: BusyIndicator {
            objectName: "userAvatarLoading"
            width: Math.min(32, avatar.size)
            height: width
            running: true
        }
    }
}
