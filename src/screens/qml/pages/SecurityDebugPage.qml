import QtQuick
import QtQuick.Controls
import Qinghedu

// This device's TLS identity, with a reset that makes a new one. The server
// keeps the identity it started with until it starts again.
Page {
    id: page
    objectName: "securityDebugPage"
    property int navId
    property var navArgs: ({})

    background: Rectangle { color: Theme.bg }
    header: TextPageHeader { title: "Security Debugging"; backName: "securityDebugBack" }

    ResponsiveListView {
        anchors.fill: parent
        maxWidth: 700
        narrowHorizontalPadding: 20
        narrowVerticalPadding: 30

        Row {
            IconTextButton {
                objectName: "securityReset"
                raised: true
                text: "Reset"
                onClicked: DebugTools.resetSecurity()
            }
        }
        DebugEntry {
            objectName: "securityFingerprint"
            label: "Certificate SHA-256 (fingerprint)"
            value: DebugTools.certificateHash
        }
        DebugEntry { objectName: "securityCertificate"; label: "Certificate"; value: DebugTools.certificate }
        DebugEntry { objectName: "securityPublicKey"; label: "Public Key"; value: DebugTools.publicKey }
    }
}
