/*
 * Draws the picture of an mpv core into a Qt Quick item, with the work split between the GUI
 * thread and the render thread. During each sync the renderer copies the wanted core and the
 * shared update target from the item; the next render swaps cores if they differ, then draws. In
 * the other direction, mpv's update callback and the count of drawn frames travel through the
 * update target, whose mutex guards the item pointer, and reach the item as queued calls. The item
 * then schedules a redraw or raises its signals on its own thread.
 */
#include "features/player/video/mpv_video_item.h"

#include "features/player/options/player_option_popup_model.h"
#include "features/player/video/mpv_library.h"
#include "features/player/video/mpv_player.h"


#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQmlEngine>
#include <QQuickOpenGLUtils>

namespace tavro::app {

namespace {

// Resolves against the context current on the calling thread, so the render context has to be
// created inside render(), where Qt has made its context current.
void *glProcAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// May run on one of mpv's threads, where mpv's render functions must not be called; it therefore
// does no more than queue a redraw.
void onMpvUpdate(void *target) { static_cast<MpvVideoItem::UpdateTarget *>(target)->requestUpdate(); }

// Lives on the render thread; owns the render context of the core it draws.
class MpvRenderer final : public QQuickFramebufferObject::Renderer {
public:
    ~MpvRenderer() override { release(); }

    // The GUI thread is blocked here, so the item can be read without a lock; render() then works
    // from these copies and never touches the item.
    void synchronize(QQuickFramebufferObject *item) override {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_wanted = video->coreForRendering();
        m_target = video->updateTarget();
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override {
        return new QOpenGLFramebufferObject(size, QOpenGLFramebufferObjectFormat());
    }

    void render() override {
        // A core whose attach() failed still becomes m_core, so it is not tried again on every
        // frame; the item stays black until a different core is wanted.
        if (m_wanted != m_core) {
            release();
            m_core = m_wanted;
            if (m_core) attach();
        }
        if (!m_context) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        QOpenGLFramebufferObject *fbo = framebufferObject();
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        const MpvApi &api = m_core->api();
        // Read before drawing: the frame bit separates a new video frame from a repaint of the old
        // one, such as after a resize, which must not be counted.
        const uint64_t update = api.render_context_update(m_context);
        // Qt and mpv share one GL context, so state is reset before mpv draws and again before the
        // scene graph continues.
        QQuickOpenGLUtils::resetOpenGLState();
        api.render_context_render(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
        if ((update & MPV_RENDER_UPDATE_FRAME) && m_target) m_target->frameShown(m_core.get());
    }

private:
    void attach() {
        mpv_opengl_init_params init{&glProcAddress, nullptr};
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        const MpvApi &api = m_core->api();
        if (api.render_context_create(&m_context, m_core->handle(), params) < 0) {
            m_context = nullptr;
            return;
        }
        // mpv gets a raw pointer; m_target keeps it valid until release() has removed the
        // callback.
        if (m_target) api.render_context_set_update_callback(m_context, &onMpvUpdate, m_target.get());
        // The flag is set before the call is queued, so the handler on the UI thread already sees
        // the surface as attached.
        m_core->markSurfaceAttached();
        // A weak pointer, so a queued call neither prolongs the core's life nor runs for one that
        // is gone.
        std::weak_ptr<MpvCore> weak = m_core;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak] {
                if (auto core = weak.lock(); core && core->onSurfaceAttached) core->onSurfaceAttached();
            },
            Qt::QueuedConnection);
    }

    void release() {
        if (m_context) {
            // The context exists only while its core is held, so the core's library is at hand.
            const MpvApi &api = m_core->api();
            // The order matters: callback off, context freed, and the core let go last, because
            // the context depends on it.
            api.render_context_set_update_callback(m_context, nullptr, nullptr);
            api.render_context_free(m_context);
            m_context = nullptr;
        }
        m_core.reset();
    }

    std::shared_ptr<MpvCore> m_wanted;
    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvVideoItem::UpdateTarget> m_target;
    mpv_render_context *m_context = nullptr;
};

} // namespace

void MpvVideoItem::UpdateTarget::requestUpdate() {
    // The item's destructor takes the same mutex, so the item cannot vanish between the check and
    // the posting; Qt drops calls still queued for a destroyed object.
    QMutexLocker lock(&mutex);
    if (item) QMetaObject::invokeMethod(item, "update", Qt::QueuedConnection);
}

void MpvVideoItem::UpdateTarget::frameShown(const MpvCore *core) {
    QMutexLocker lock(&mutex);
    if (!item) return;
    MpvVideoItem *target = item;
    QMetaObject::invokeMethod(target, [target, core] { target->onFrameShown(core); }, Qt::QueuedConnection);
}

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_target(std::make_shared<UpdateTarget>()) {
    m_target->item = this;
}

MpvVideoItem::~MpvVideoItem() {
    QMutexLocker lock(&m_target->mutex);
    m_target->item = nullptr;
}

void MpvVideoItem::setPlayer(QObject *player) {
    // An object of another type casts to null and clears the player.
    auto *controller = qobject_cast<VideoPlayerController *>(player);
    if (controller == m_player) return;
    disconnect(m_disposedConnection);
    m_player = controller;
    if (controller)
        m_disposedConnection = connect(controller, &VideoPlayerController::disposed, this, [this] { update(); });
    m_framesShown = 0;
    Q_EMIT framesShownChanged();
    Q_EMIT playerChanged();
    update();
}

// Null for other controller types too, which leaves the surface black.
std::shared_ptr<MpvCore> MpvVideoItem::coreForRendering() const {
    auto *mpv = qobject_cast<MpvVideoPlayerController *>(m_player.data());
    return mpv && !mpv->isDisposed() ? mpv->core() : nullptr;
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const { return new MpvRenderer(); }

void MpvVideoItem::onFrameShown(const MpvCore *core) {
    // Reports arrive late: if player A's frame is still queued when B is set, the cores differ and
    // B's count stays 0. The core pointer is compared, never dereferenced.
    if (!core || coreForRendering().get() != core) return;
    ++m_framesShown;
    Q_EMIT framesShownChanged();
    if (m_framesShown == 1) Q_EMIT firstFrameShown();
}

void registerPlayerVideoTypes() {
    // The static initialiser runs once, so repeated calls register nothing twice.
    static const bool done = [] {
        qmlRegisterType<MpvVideoItem>("Tavro.Player", 1, 0, "VideoSurface");
        qmlRegisterUncreatableType<VideoPlayerController>("Tavro.Player", 1, 0, "VideoPlayerController",
                                                          QStringLiteral("made by the player session"));
        registerPlayerOptionTypes();
        return true;
    }();
    (void)done;
}

} // namespace tavro::app
