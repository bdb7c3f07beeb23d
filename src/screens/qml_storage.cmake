# The object-storage settings pages and the wide-area settings page.
list(APPEND KVR_QML_FILES
  screens/qml/pages/StorageAccessManagerPage.qml
  screens/qml/pages/StorageAccessSettingsPage.qml
  screens/qml/pages/FileHelperSettingsPage.qml)
