# The drive screens: the drive rows, the drive page with its folder bar and
# listing, the drive form, the folder-name dialog, the transfer sheet and
# the forward sheet.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/UserPanListItem.qml
  screens/qml/widgets/PanManagerPage.qml
  screens/qml/widgets/PanManagerControllerWidget.qml
  screens/qml/widgets/PanManagerWidget.qml
  screens/qml/dialogs/CreateOrEditPanDialog.qml
  screens/qml/dialogs/PanFolderNameDialog.qml
  screens/qml/dialogs/PanUploadManagerDialog.qml
  screens/qml/dialogs/PanSelectDialog.qml)
