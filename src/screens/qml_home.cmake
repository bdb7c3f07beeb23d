# The desktop home page, header, navigation column and shared views.
list(APPEND KVR_QML_FILES
  screens/qml/HomePage.qml)
