import QtQuick

// An icon of the screens: a glyph of the Material icon font (Debian's
// fonts-material-design-icons-iconfont; the library holds it cut to the code
// points below as "Qinghedu Icons"), drawn in `color` at `size` pixels.
// `name` is one of the keys of `glyphs`; an unknown name draws nothing.
Text {
    id: icon
    property string name: "add"
    property int size: 24

    // Our icon names and their code points in the font.
    readonly property var glyphs: ({
        "add": "\ue145",
        "addToOutbox": "\ue168",
        "android": "\ue859",
        "arrowBack": "\ue5c4",
        "arrowDown": "\ue5db",
        "arrowDropDown": "\ue5c5",
        "cancel": "\ue5c9",
        "check": "\ue5ca",
        "checkCircle": "\ue86c",
        "chevronRight": "\ue5cc",
        "clipboard": "\ue14f",
        "close": "\ue5cd",
        "closeFullscreen": "\uf1cf",
        "cloud": "\ue2bd",
        "copy": "\ue14d",
        "createFolder": "\ue2cc",
        "delete": "\ue872",
        "deleteForever": "\ue92b",
        "document": "\ue873",
        "download": "\uf090",
        "edit": "\ue3c9",
        "error": "\ue000",
        "errorOutline": "\ue001",
        "exitFullscreen": "\ue5d1",
        "eye": "\ue8f4",
        "eyeOutline": "\ue8f5",
        "file": "\ue24d",
        "folder": "\ue2c7",
        "help": "\ue8fd",
        "history": "\ue889",
        "image": "\ue3f4",
        "inbox": "\ue156",
        "info": "\ue88e",
        "infoOutline": "\ue88f",
        "lightbulb": "\ue90f",
        "link": "\ue157",
        "moreHoriz": "\ue5d3",
        "movie": "\ue02c",
        "openFile": "\ueaf3",
        "openFolder": "\ue2c8",
        "pause": "\ue034",
        "pdf": "\ue415",
        "person": "\ue7fd",
        "photo": "\ue410",
        "play": "\ue037",
        "privacyTip": "\uf0dc",
        "qr": "\uef6b",
        "qrScanner": "\uf206",
        "rainbow": "\ue3fc",
        "refresh": "\ue5d5",
        "save": "\ue161",
        "search": "\ue8b6",
        "send": "\ue163",
        "settings": "\ue8b8",
        "share": "\ue80d",
        "stop": "\ue047",
        "textSnippet": "\uf1c6",
        "undo": "\ue166",
        "upload": "\uf09b",
        "videocam": "\ue04b",
        "videoFile": "\ueb87",
        "warning": "\uf083",
        "wifi": "\ue63e"
    })

    text: glyphs[name] || ""
    color: "black"
    font.family: "Qinghedu Icons"
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    renderType: Text.QtRendering
}
