import QtQuick
import QtQuick.Controls

// The desktop home page; its panes arrive with the connections, transfer and
// chat screens.
Page {
    objectName: "homePage"
}
