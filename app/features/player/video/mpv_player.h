#pragma once
// The player's video on libmpv. One MpvVideoPlayerController owns one mpv core; the QML item
// `VideoSurface` (mpv_video_item.h) draws it through mpv's OpenGL render API into the scene graph.
//
// The streams come from outside, so the core is locked down before it sees one: no configuration files,
// no scripts, no youtube-dl hook, no on-screen controller, no key bindings, no watch-later resume, no
// external files next to the stream (subtitles, audio, cover art), no playlists that name local files,
// no subtitle decoding (captions stay in the application); the demuxer, and everything it opens for a
// stream (an HLS stream's playlists, keys and segments), may use only network protocols. Only absolute http(s)
// URLs are loaded (the engine's loopback proxy is one); request headers go to mpv as a list, one entry
// per header, never as joined text, and a header whose name is not an HTTP token or whose value holds a
// CR, LF or NUL is refused before anything is loaded.
//
// mpv reads numbers in the C locale: the controller sets LC_NUMERIC to "C" before it creates a core.
//
// Lifetime: the core lives while the controller or the item's renderer still uses it; the last user lets
// it go and mpv's shutdown runs on a worker thread, never on the UI or render thread. Events come from
// mpv's threads and are handled on the UI thread.

#include "core/logger.h"
#include "core/scheduling.h"
#include "features/player/video/video_player_controller.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace tavro::app {

struct MpvApi;

struct MpvOptions {
    // mpv's video output: "libmpv" draws into the item; "null" decodes without drawing (headless use).
    QString videoOutput = QStringLiteral("libmpv");
    // mpv's audio output; empty: mpv's default.
    QString audioOutput;
    // A network read that stalls this long fails the stream.
    int networkTimeoutSeconds = 20;
    // How long initialise() waits for the item to attach before it loads the stream anyway (the video
    // then has no picture): a window that is not shown never draws.
    int surfaceWaitMs = 5000;
    // A stream that reaches its end more than this far before its length died on the way (its server
    // stopped answering and the demuxer skipped what it could not fetch): reported as an error.
    qint64 earlyEndToleranceMs = 3000;
    // The mpv library opened on first use (a bare file name goes through the loader's search path).
    QString libraryName = QStringLiteral("libmpv.so.2");
};

// The request checks, exposed for their tests. Empty when the request may be played, else why not.
std::optional<QString> refuseVideoRequest(const VideoOpenRequest &request);

// One mpv core, shared by its controller and the renderer that draws it.
class MpvCore {
public:
    MpvCore(const MpvApi &api, mpv_handle *handle) : m_api(api), m_handle(handle) {}
    ~MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;

    // The library's functions, for the core's users (the renderer among them).
    const MpvApi &api() const { return m_api; }
    mpv_handle *handle() const { return m_handle; }
    // Set by the renderer (render thread) once its render context exists; read on the UI thread.
    void markSurfaceAttached();
    bool surfaceAttached() const { return m_surfaceAttached.load(); }
    // Called on the UI thread when the renderer attached (queued from the render thread).
    std::function<void()> onSurfaceAttached;

private:
    const MpvApi &m_api;
    mpv_handle *m_handle;
    std::atomic<bool> m_surfaceAttached{false};
};

class MpvVideoPlayerController final : public VideoPlayerController {
    Q_OBJECT

public:
    // `timers` bound the wait for the item (the application's timers).
    MpvVideoPlayerController(VideoOpenRequest request, Logger log, Timers &timers, MpvOptions options = {});
    ~MpvVideoPlayerController() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> seekTo(qint64 positionMs) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    void dispose() override;

    // What the item draws; null once disposed or when mpv could not start.
    std::shared_ptr<MpvCore> core() const { return m_core; }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::optional<QString> error;
        bool done = false;
    };
    struct WaitFor {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<Waiter> addWaiter(std::vector<std::shared_ptr<Waiter>> &list);
    // Settles every waiter of `list` (with `error` when given); they resume on a later turn of the
    // event loop, never inside the call that settled them.
    void settle(std::vector<std::shared_ptr<Waiter>> &list, std::optional<QString> error = {});
    bool createCore();
    TimerHandle limitSurfaceWait();
    void loadStream();
    // Starts a seek; false when mpv refused the command.
    bool startSeek(qint64 positionMs);
    static void wakeup(void *self);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void setPaused(bool paused);
    void fail(const QString &description);
    void publishState();

    VideoOpenRequest m_request;
    Logger m_log;
    Timers &m_timers;
    MpvOptions m_options;
    std::shared_ptr<MpvCore> m_core;
    std::atomic<bool> m_drainQueued{false};
    bool m_loadStarted = false;
    bool m_loaded = false;
    std::optional<QString> m_loadError;
    std::vector<std::shared_ptr<Waiter>> m_loadWaiters;
    std::vector<std::shared_ptr<Waiter>> m_surfaceWaiters;
    std::vector<std::shared_ptr<Waiter>> m_seekWaiters;
    bool m_seeking = false;
    // The state as mpv reports it.
    double m_timePos = 0;
    double m_duration = 0;
    bool m_paused = true;
    bool m_pausedForCache = false;
    bool m_eofReached = false;
    qint64 m_width = 0;
    qint64 m_height = 0;
    std::vector<VideoTrack> m_tracks;
    std::optional<QString> m_error;
};

} // namespace tavro::app
