# The settings tab, its pages and their rows.
list(APPEND KVR_QML_FILES
  screens/qml/pages/SettingsTab.qml
  screens/qml/pages/NetworkSettingsPage.qml
  screens/qml/pages/ThemeSettingsPage.qml
  screens/qml/pages/LanguagePage.qml
  screens/qml/pages/ChangeNamePage.qml
  screens/qml/dialogs/EncryptionDisabledNotice.qml
  screens/qml/widgets/SettingsAppBar.qml
  screens/qml/widgets/SettingsSection.qml
  screens/qml/widgets/SettingsEntry.qml
  screens/qml/widgets/BooleanEntry.qml
  screens/qml/widgets/SettingsWrapperWidget.qml
  screens/qml/widgets/SettingsIconWidget.qml
  screens/qml/widgets/SettingsLabelWidget.qml
  screens/qml/widgets/CustomDropdownButton.qml
  screens/qml/widgets/TextFieldTv.qml)
