/*
 * Shows a video as a texture in a Qt Quick scene. startWhenShown() creates the player once the
 * item is complete, visible and in a window, and setSource() and the scene hooks lead to it. The
 * player then announces each new image, which marks the frame as changed and asks for a repaint.
 * updatePaintNode() turns that image into a texture. Without a player the controls do nothing and
 * the getters fall back to defaults.
 */
#include "home/media/video_player_item.h"

#include "home/media/media_library.h"
#include "home/media/media_player.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <memory>

namespace kvr {

namespace {

// A textured rectangle that owns the texture of the frame it shows.
class FrameNode : public QSGSimpleTextureNode {
public:
    void setFrame(QQuickWindow *window, const QImage &frame)
    {
        // The old texture is freed only by the move below, after the node has been pointed at the
        // new one, so the node never refers to a deleted texture.
        std::unique_ptr<QSGTexture> texture(window->createTextureFromImage(frame));
        if (!texture)
            return;
        texture->setFiltering(QSGTexture::Linear);
        setTexture(texture.get());
        m_texture = std::move(texture);
    }

private:
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

// Without this flag Qt Quick would not call updatePaintNode().
VideoPlayerItem::VideoPlayerItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void VideoPlayerItem::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    if (m_player)
        m_player->open(m_source);
    else
        startWhenShown();
}

bool VideoPlayerItem::playing() const
{
    return m_player && m_player->isLoaded() && !m_player->isPaused() && !m_player->reachedEnd() &&
        m_player->error().isEmpty();
}

bool VideoPlayerItem::paused() const { return m_player && m_player->isPaused(); }
bool VideoPlayerItem::loaded() const { return m_player && m_player->isLoaded() && m_player->error().isEmpty(); }
double VideoPlayerItem::position() const { return m_player ? m_player->position() : 0; }
double VideoPlayerItem::duration() const { return m_player ? m_player->duration() : 0; }
QString VideoPlayerItem::error() const { return m_player ? m_player->error() : m_libraryError; }

void VideoPlayerItem::play()
{
    if (m_player)
        m_player->play();
}

void VideoPlayerItem::pause()
{
    if (m_player)
        m_player->pause();
}

void VideoPlayerItem::seek(double seconds)
{
    if (m_player)
        m_player->seek(seconds);
}

void VideoPlayerItem::componentComplete()
{
    QQuickItem::componentComplete();
    startWhenShown();
}

void VideoPlayerItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        startWhenShown();
    if (change == ItemDevicePixelRatioHasChanged && m_player)
        m_player->setViewSize(pixelSize());
}

void VideoPlayerItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_player && newGeometry.size() != oldGeometry.size())
        m_player->setViewSize(pixelSize());
}

void VideoPlayerItem::startWhenShown()
{
    // Many hooks call this, in any order, and the last missing condition starts the player. A
    // library error ends further attempts.
    if (m_player || !m_libraryError.isEmpty() || !isComponentComplete() || !isVisible() || !window())
        return;
    m_player = MediaLibrary::createPlayer(this, &m_libraryError);
    if (!m_player) {
        emit stateChanged();
        return;
    }
    connect(m_player, &MediaPlayer::stateChanged, this, &VideoPlayerItem::stateChanged);
    connect(m_player, &MediaPlayer::frameReady, this, [this] {
        m_frameChanged = true;
        update();
    });
    // The size goes in before the file is opened, so that the first frame is already drawn for the
    // item's pixels.
    m_player->setViewSize(pixelSize());
    m_player->open(m_source);
    emit stateChanged();
}

QSize VideoPlayerItem::pixelSize() const
{
    // Frames are drawn in device pixels: an item of 640 by 360 at a ratio of 1.5 needs 960 by 540.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return (size() * ratio).toSize();
}

QSGNode *VideoPlayerItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Qt calls this while the main thread is blocked, which is why the player's image and
    // m_frameChanged can be read without a lock.
    auto *node = static_cast<FrameNode *>(old);
    if (!m_player || m_player->frame().isNull() || !m_player->error().isEmpty() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new FrameNode;
        // A fresh node has no texture yet, so the current image is uploaded even if no new frame
        // has come.
        m_frameChanged = true;
    }
    if (m_frameChanged) {
        node->setFrame(window(), m_player->frame());
        m_frameChanged = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace kvr
