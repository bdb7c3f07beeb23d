# The web-send page and its QR-code dialog.
list(APPEND KVR_QML_FILES
  screens/qml/pages/WebSendPage.qml
  screens/qml/dialogs/QrDialog.qml)
