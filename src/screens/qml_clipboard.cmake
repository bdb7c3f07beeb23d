# The clipboard page of the home page.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/ClipboardTab.qml)
