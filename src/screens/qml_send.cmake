# The send side of the transfer screens: the send and progress pages, the
# outbox page and card, the file thumbnails and their dialogs.
list(APPEND KVR_QML_FILES
  screens/qml/pages/ProgressPage.qml
  screens/qml/pages/SendPage.qml
  screens/qml/pages/SelectedFilesPage.qml
  screens/qml/dialogs/CancelSessionDialog.qml
  screens/qml/dialogs/NoFilesDialog.qml
  screens/qml/widgets/SelectedFilesWidget.qml
  screens/qml/widgets/FilePathThumbnail.qml
  screens/qml/widgets/CrossFileThumbnail.qml
  screens/qml/widgets/CustomProgressBar.qml
  screens/qml/widgets/IconTextButton.qml
  screens/qml/widgets/SendDeviceTile.qml)
