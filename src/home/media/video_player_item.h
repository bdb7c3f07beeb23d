#pragma once

#include <QPointer>
#include <QQuickItem>

namespace kvr {

class MediaPlayer;

// The QML type `VideoPlayer` (import Qinghedu): plays a local video
// file inside the scene. The player is made when the item is first shown
// with a source (the first one loads the media library, see MediaLibrary)
// and goes with the item. The picture is drawn in software and shown as a
// texture, so it works with every scene-graph backend.
//
// A file that cannot be played, or a media library that cannot be loaded,
// never throws: `error` tells why, and stays empty while all is well.
class VideoPlayerItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(double position READ position NOTIFY stateChanged)
    Q_PROPERTY(double duration READ duration NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
public:
    explicit VideoPlayerItem(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool playing() const;
    bool paused() const;
    bool loaded() const;
    double position() const;
    double duration() const;
    QString error() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(double seconds);

signals:
    void sourceChanged();
    void stateChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void startWhenShown();
    QSize pixelSize() const;

    QString m_source;
    MediaPlayer *m_player = nullptr;
    QString m_libraryError; // the media library could not be loaded
    bool m_frameChanged = false;
};

} // namespace kvr
