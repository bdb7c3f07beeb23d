# The receive page, its options page and their dialogs.
list(APPEND KVR_QML_FILES
  screens/qml/pages/ReceivePage.qml
  screens/qml/pages/ReceiveOptionsPage.qml
  screens/qml/dialogs/QuickActionsDialog.qml
  screens/qml/dialogs/FileNameInputDialog.qml
  screens/qml/widgets/ReceiveButton.qml
  screens/qml/widgets/ReceiveDeviceIcon.qml
  screens/qml/widgets/ReceiveFileIcon.qml)
