#pragma once
// QML `VideoSurface` (module Tavro.Player): draws the picture of an MpvVideoPlayerController through
// mpv's OpenGL render API into the scene graph (the window runs on OpenGL; under Xvfb that is Mesa's
// llvmpipe). Black while there is no player, or the player has no picture yet.
//
//   VideoSurface { anchors.fill: parent; player: viewModel.videoPlayer }
//
// The render context lives on the render thread and holds the player's mpv core while it exists, so a
// core is never shut down under a frame being drawn. Another player (or none) set on the item releases
// the old render context at the next frame.

#include "features/player/video/video_player_controller.h"

#include <QMutex>
#include <QPointer>
#include <QQuickFramebufferObject>

#include <atomic>
#include <memory>

namespace tavro::app {

class MpvCore;

class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    // Frames drawn with a picture since the current player was set.
    Q_PROPERTY(int framesShown READ framesShown NOTIFY framesShownChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    QObject *player() const { return m_player; }
    void setPlayer(QObject *player);
    int framesShown() const { return m_framesShown; }

    Renderer *createRenderer() const override;

    // Where mpv's "a new frame is due" reaches the item from any thread; cleared when the item goes.
    struct UpdateTarget {
        QMutex mutex;
        MpvVideoItem *item = nullptr;
        void requestUpdate();
        void frameShown(const MpvCore *core);
    };
    // What the renderer reads while the GUI thread waits for the sync.
    std::shared_ptr<MpvCore> coreForRendering() const;
    const std::shared_ptr<UpdateTarget> &updateTarget() const { return m_target; }

Q_SIGNALS:
    void playerChanged();
    void framesShownChanged();
    // The first frame of the current player is on screen.
    void firstFrameShown();

private:
    void onFrameShown(const MpvCore *core);

    QPointer<VideoPlayerController> m_player;
    QMetaObject::Connection m_disposedConnection;
    std::shared_ptr<UpdateTarget> m_target;
    int m_framesShown = 0;
};

void registerPlayerVideoTypes();

} // namespace tavro::app
