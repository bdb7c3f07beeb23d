import QtQuick

// A line icon of the application, drawn in `color` at `size` pixels.
Image {
    id: icon
    property string name: "add"
    property color color: "black"
    property int size: 24

    readonly property var paths: ({
        "add": "M12 5v14M5 12h14",
        "refresh": "M20 12a8 8 0 1 1-2.34-5.66M20 4v5h-5",
        "qr": "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 18h2v2h-2zM18 14h2v2h-2z",
        "qrScanner": "M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M4 12h16",
        "edit": "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
        "help": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.7v.5M12 17v.5",
        "document": "M6 3h8l4 4v14H6zM14 3v4h4M9 12h6M9 16h6",
        "download": "M12 4v11M7 10l5 5 5-5M5 20h14",
        "inbox": "M4 5h16v14H4zM4 13h5l1.5 2.5h3L15 13h5",
        "link": "M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1",
        "file": "M6 3h8l4 4v14H6zM14 3v4h4",
        "copy": "M9 9h11v11H9zM15 9V4H4v11h5",
        "settings": "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1",
        "person": "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0",
        // password fields: a solid pupil while the text is hidden, a hollow one while shown
        "eye": "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12zM12 11v2M11 12h2M12 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3z",
        "eyeOutline": "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 0 6 3 3 0 1 0 0-6z",
        "close": "M6 6l12 12M18 6L6 18",
        "warning": "M12 3L2 21h20zM12 10v5M12 18v.5",
        // conversations
        "delete": "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
        "deleteForever": "M4 7h16M6 7l1 13h10l1-13M9 7V4h6v3M10 11l4 5M14 11l-4 5",
        "moreHoriz": "M5 12h.5M12 12h.5M19 12h.5",
        "folder": "M3 6h6l2 2h10v11H3z",
        "clipboard": "M8 4h8v3H8zM6 5H4v16h16V5h-2",
        "share": "M18 8a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 22a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8.6 13.5l6.8 4M15.4 6.5l-6.8 4",
        "android": "M6 10h12v8H6zM8 10a4 4 0 0 1 8 0M9 7.5h.5M14.5 7.5h.5M4 11v5M20 11v5M9 18v3M15 18v3",
        // media previews
        "videocam": "M3 7h12v10H3zM15 10l6-3v10l-6-3z",
        "closeFullscreen": "M4 14h6v6M20 10h-6V4M14 10l7-7M3 21l7-7",
        "exitFullscreen": "M8 3v5H3M21 8h-5V3M3 16h5v5M16 21v-5h5",
        "play": "M7 4l13 8-13 8z",
        "pause": "M8 5v14M16 5v14",
        "error": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7v6M12 16.5v.5",
        // settings
        "chevronRight": "M9 5l7 7-7 7",
        "wifi": "M2 9a15 15 0 0 1 20 0M5.5 12.5a10 10 0 0 1 13 0M9 16a5 5 0 0 1 6 0M12 19.5v.5",
        "cloud": "M7 19h10a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.1 9.6 4.7 4.7 0 0 0 7 19z",
        "rainbow": "M2 18a10 10 0 0 1 20 0M6 18a6 6 0 0 1 12 0M10 18a2 2 0 0 1 4 0",
        "infoOutline": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.5",
        "stop": "M6 6h12v12H6z",
        "checkCircle": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM8 12.5l3 3 5-6",
        // about and troubleshooting
        "privacyTip": "M12 3l8 3v6c0 4.5-3.4 8.3-8 9-4.6-.7-8-4.5-8-9V6zM12 11v5M12 8v.5",
        "check": "M5 12.5l4.5 4.5L19 7",
        "history": "M4 12a8 8 0 1 0 2.34-5.66M4 4v4h4M12 8v4l3 2",
        // drives
        "upload": "M12 20V9M7 14l5-5 5 5M5 4h14",
        "createFolder": "M3 6h6l2 2h10v11H3zM12 11v5M9.5 13.5h5",
        "openFolder": "M3 6h6l2 2h8v3M3 19l3-8h16l-3 8z",
        "openFile": "M6 3h8l4 4v14H6zM14 3v4h4M10 12l4 3-4 3z",
        "photo": "M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5M15 9h.5",
        "videoFile": "M6 3h8l4 4v14H6zM14 3v4h4M10 11l5 3-5 3z",
        "textSnippet": "M5 4h14v16H5zM8 9h8M8 13h8M8 17h5",
        "addToOutbox": "M4 5h16v14H4zM4 13h5l1.5 2.5h3L15 13h5M12 7v5M9.5 9.5h5",
        "cancel": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM9 9l6 6M15 9l-6 6",
        // storage settings
        "save": "M5 4h11l3 3v13H5zM8 4v5h7V4M8 20v-6h8v6",
        "search": "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L20 20",
        "arrowDropDown": "M7 10l5 5 5-5"
    })

    function svgColor(c) {
        return "rgb(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255)
                + ")\" stroke-opacity=\"" + c.a
    }

    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    source: "data:image/svg+xml;utf8," + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="' + svgColor(color)
        + '" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="'
        + (paths[name] || paths["add"]) + '"/></svg>')
}
