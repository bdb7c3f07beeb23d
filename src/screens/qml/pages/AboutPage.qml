import QtQuick
import QtQuick.Controls
import Qinghedu

// The application, its maker and the way to the licences and the debug pages.
Page {
    id: page
    objectName: "aboutPage"
    property int navId
    property var navArgs: ({})
    // The year is read when the page is built.
    readonly property int year: About.currentYear()

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: qsTranslate("aboutPage", "关于 青禾渡"); backName: "aboutBack" }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 550
        narrowHorizontalPadding: 15
        narrowVerticalPadding: 0

        Item { implicitHeight: 20 }
        Item {
            implicitHeight: logo.implicitHeight
            CorvaneLogo { id: logo; anchors.horizontalCenter: parent.horizontalCenter }
        }
        Label {
            objectName: "aboutMakerLine"
            text: "© " + page.year + " " + About.makerName
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onBg
        }
        Item { implicitHeight: 10 }
        Item {
            visible: About.homeUrl !== ""
            implicitHeight: visible ? siteButton.implicitHeight : 0
            IconTextButton {
                id: siteButton
                objectName: "aboutSite"
                anchors.horizontalCenter: parent.horizontalCenter
                text: About.homeUrl
                onClicked: About.openWebPage("product")
            }
        }
        Label {
            objectName: "aboutBody"
            leftPadding: 16
            rightPadding: 16
            wrapMode: Text.Wrap
            color: Theme.onBg
            text: "\n'青禾渡'是基于Corvane的二次开发产品，拥有比其更符合中国用户的使用体验，致力于构建更高效更稳定的局域网传输。\n"
        }
        Column {
            IconTextButton { objectName: "aboutHome"; visible: About.hasWebPage("home"); text: "主页"; onClicked: About.openWebPage("home") }
            IconTextButton { objectName: "aboutLicenses"; text: "许可证"; onClicked: Navigator.pushPage("LicensePage") }
            IconTextButton {
                objectName: "aboutCorvaneLicense"
                text: "Corvane许可证"
                onClicked: Navigator.pushPage("CorvaneLicense")
            }
            IconTextButton { objectName: "aboutDebug"; text: "调试"; onClicked: Navigator.pushPage("DebugPage") }
        }
        Item { implicitHeight: 50 }
    }
}
