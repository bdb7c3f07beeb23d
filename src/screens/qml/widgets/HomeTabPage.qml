import QtQuick
import Qinghedu

// A page of the home page that keeps its state once it has been shown. Its
// view arrives with a later part of the application; until then the page
// stays empty.
Item {
    id: holder
    property string viewName
    property bool shown: false
    readonly property url viewUrl: PCHome.viewUrl(viewName)
    property bool visited: shown
    onShownChanged: if (shown) visited = true

    Loader {
        anchors.fill: parent
        active: holder.visited
        source: holder.viewUrl
    }
}
