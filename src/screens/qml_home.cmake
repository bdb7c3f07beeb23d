# The desktop home page, header, navigation column and shared views.
list(APPEND KVR_QML_FILES
  screens/qml/PCHomePage.qml
  screens/qml/widgets/AppIcon.qml
  screens/qml/widgets/CustomIconButton.qml
  screens/qml/widgets/PCHomeHeader.qml
  screens/qml/widgets/PcNavigation.qml
  screens/qml/widgets/NavigationBadge.qml
  screens/qml/widgets/HomeTabPage.qml
  screens/qml/widgets/PCConnectionsTab.qml
  screens/qml/widgets/CustomListTile.qml
  screens/qml/widgets/ResponsiveBuilder.qml
  screens/qml/widgets/ResponsiveListView.qml
  screens/qml/widgets/DotWidget.qml
  screens/qml/widgets/LabeledCheckbox.qml
  screens/qml/widgets/CopyableText.qml
  screens/qml/widgets/DebugEntry.qml
  screens/qml/widgets/CorvaneLogo.qml
  screens/qml/widgets/OpacitySlideshow.qml
  screens/qml/widgets/RotatingWidget.qml
  screens/qml/widgets/InitialFadeTransition.qml
  screens/qml/widgets/InitialSlideTransition.qml
  screens/qml/widgets/CustomBottomSheet.qml
  screens/qml/dialogs/CannotOpenFileDialog.qml
  screens/qml/dialogs/NoPermissionDialog.qml
  screens/qml/dialogs/ErrorDialog.qml
  screens/qml/dialogs/NotAvailableOnPlatformDialog.qml
  screens/qml/dialogs/MessageInputDialog.qml)
