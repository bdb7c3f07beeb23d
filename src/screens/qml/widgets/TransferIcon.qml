import QtQuick

// A line icon of the transfer screens, drawn in `color` at `size` pixels.
Image {
    id: icon
    property string name: "close"
    property color color: "black"
    property int size: 24

    readonly property var paths: ({
        "close": "M6 6l12 12M18 6L6 18",
        "check": "M5 12.5l4.5 4.5L19 7.5",
        "checkCircle": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM8 12.5l3 3 5-6",
        "info": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.5",
        "send": "M4 12L20 4l-5 16-3-7zM12 13l8-9",
        "delete": "M5 7h14M10 7V4h4v3M7 7l1 13h8l1-13M10 11v6M14 11v6",
        "edit": "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
        "arrowDown": "M12 4v16M6 14l6 6 6-6",
        "inbox": "M4 5h16v14H4zM4 13h5l1.5 2.5h3L15 13h5",
        "add": "M12 5v14M5 12h14"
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
        + (paths[name] || paths["close"]) + '"/></svg>')
}
