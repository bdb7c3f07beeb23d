# The text views of the conversations and the two text preview pages.
list(APPEND KVR_QML_FILES
  screens/qml/pages/TextPreviewPage.qml
  screens/qml/pages/TextTilePreviewPage.qml
  screens/qml/widgets/CustomBubble.qml
  screens/qml/widgets/TextPageAction.qml
  screens/qml/widgets/TextPageHeader.qml
  screens/qml/widgets/TextPreviewWidget.qml
  screens/qml/widgets/TextSelectionMenu.qml)
