# The media previews: the image and video views, one item's preview page and
# the conversation gallery.
list(APPEND KVR_QML_FILES
  screens/qml/widgets/VideoPreviewWidget.qml
  screens/qml/widgets/ImagePreviewWidget.qml
  screens/qml/pages/MediaPreviewPage.qml
  screens/qml/pages/MediaGalleryPage.qml)
