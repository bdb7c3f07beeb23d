# The troubleshooting, debug, about and legal pages and the about settings page.
list(APPEND KVR_QML_FILES
  screens/qml/pages/TroubleshootPage.qml
  screens/qml/widgets/TroubleshootItem.qml
  screens/qml/pages/DebugPage.qml
  screens/qml/pages/SecurityDebugPage.qml
  screens/qml/pages/DiscoveryDebugPage.qml
  screens/qml/pages/HttpLogsPage.qml
  screens/qml/pages/AppLogsPage.qml
  screens/qml/widgets/InAppLogList.qml
  screens/qml/pages/AboutPage.qml
  screens/qml/widgets/AssetMarkdownPage.qml
  screens/qml/pages/CorvaneLicense.qml
  screens/qml/pages/UserAgreementPage.qml
  screens/qml/pages/UserPrivacy.qml
  screens/qml/pages/LicensePage.qml
  screens/qml/pages/AboutSettingsPage.qml)
