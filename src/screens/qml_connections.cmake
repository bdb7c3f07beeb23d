# The connections tab, its device rows and the QR and manual-connect dialogs.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/ConnectionsTab.qml
  screens/qml/widgets/DeviceListItem.qml
  screens/qml/widgets/FileHelperListItem.qml
  screens/qml/widgets/DeviceListTile.qml
  screens/qml/widgets/DeviceIcon.qml
  screens/qml/widgets/DeviceBadge.qml
  screens/qml/dialogs/DeviceQRDialog.qml
  screens/qml/dialogs/InputConnectDialog.qml)
