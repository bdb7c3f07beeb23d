# The window's own views: the snack bar, the right-click menu, the text field, the switch,
# the check box and the radio button.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/SnackBar.qml
  screens/qml/widgets/ContextMenu.qml
  screens/qml/widgets/ContextMenuItem.qml
  screens/qml/widgets/EntryMenu.qml
  screens/qml/widgets/FilledTextField.qml
  screens/qml/widgets/ThemedSwitch.qml
  screens/qml/widgets/ThemedCheckBox.qml
  screens/qml/widgets/ThemedRadioButton.qml
)
