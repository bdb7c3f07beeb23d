import QtQuick
import Qinghedu

// An icon of the screens: a glyph of the Material icon font (Debian's
// fonts-material-design-icons-iconfont; the library holds it cut to the code
// points of the icon table as "Qinghedu Icons"), drawn in `color` at `size`
// pixels. `name` is a name of the icon table (`IconGlyphs`, one for every
// icon); an unknown name draws nothing.
Text {
    id: icon
    property string name: "add"
    property int size: 24

    text: IconGlyphs.glyph(name)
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
