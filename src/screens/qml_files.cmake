# The file manager tab.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/FileManagerTab.qml)
