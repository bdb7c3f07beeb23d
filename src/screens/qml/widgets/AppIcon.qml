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
        "close": "M6 6l12 12M18 6L6 18",
        "warning": "M12 3L2 21h20zM12 10v5M12 18v.5",
        // text views
        "share": "M18 8a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 22a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM8.6 13.5l6.8 4M15.4 6.5l-6.8 4"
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
