# The account screens: sign-in, registration and password reset, the
# profile pages, the mine page, device information and the session alerts.
list(APPEND KVR_QML_FILES
  screens/qml/pages/LoginPage.qml
  screens/qml/pages/RegisterPage.qml
  screens/qml/pages/ForgetPasswordPage.qml
  screens/qml/pages/UserInfoPage.qml
  screens/qml/pages/ChangeNickNamePage.qml
  screens/qml/pages/MineTab.qml
  screens/qml/pages/DeviceInfoPage.qml
  screens/qml/dialogs/DeleteUserDialog.qml
  screens/qml/dialogs/SessionAlertDialog.qml
  screens/qml/dialogs/CantReceiveCodeDialog.qml
  screens/qml/widgets/AccountField.qml
  screens/qml/widgets/AccountGreeting.qml
  screens/qml/widgets/CardRow.qml
  screens/qml/widgets/SmsCodeFormView.qml
  screens/qml/widgets/UserAvatar.qml)
