# The local-network conversation: its page, input, message list and views,
# settings page and delete dialogs.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/LocalChatPage.qml
  screens/qml/widgets/ChatInput.qml
  screens/qml/widgets/ChatFolderDialog.qml
  screens/qml/widgets/ConversationList.qml
  screens/qml/widgets/CustomMessageWidget.qml
  screens/qml/widgets/FileHelperPage.qml
  screens/qml/widgets/FileHelperRow.qml
  screens/qml/widgets/ImCustomMessageWidget.qml
  screens/qml/widgets/ImFileItemWidget.qml
  screens/qml/widgets/MessageSendState.qml
  screens/qml/widgets/MessageTextBubble.qml
  screens/qml/dialogs/ImAllFilesDialog.qml
  screens/qml/pages/ChatSettingPage.qml
  screens/qml/dialogs/DeleteMsgAlertDialog.qml
  screens/qml/dialogs/ConfirmDialog.qml
  screens/qml/dialogs/TransferModeDialog.qml
  screens/qml/dialogs/FilePickerDialog.qml)
