/*
 * Plays one network stream through mpv and publishes its state. initialize() checks the request,
 * creates a locked-down core, waits for a video surface if one is needed, and then loads the
 * stream. From there mpv reports back through events: wakeup() queues drainEvents() on the
 * controller's thread, handleEvent() updates the fields, and publishState() turns them into one
 * value. Coroutines that must wait for an event leave a waiter in one of three lists (surface,
 * load, seek), and settle() releases a whole list. dispose() detaches the callback, lets go of the
 * core and releases whoever still waits.
 */
#include "features/player/video/mpv_player.h"

#include "features/player/video/mpv_library.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <clocale>
#include <cmath>

namespace tavro::app {

namespace {

// These numbers go out with asynchronous commands and come back in the reply event, where
// handleEvent() tells a failed seek from a failed load. Replies with kNoReply are ignored.
enum ReplyId : uint64_t { kNoReply = 0, kSeekReply = 1, kLoadReply = 2 };

// What mpv reports that the controller follows.
struct Observed {
    const char *name;
    mpv_format format;
};
// The format decides the type behind the event's data pointer, so each entry must agree with the
// cast in handleEvent(): DOUBLE is read as double, FLAG as int, INT64 as int64_t and NODE as
// mpv_node. Changing one side alone would read the wrong memory layout.
constexpr Observed kObserved[] = {
    {"time-pos", MPV_FORMAT_DOUBLE},   {"duration", MPV_FORMAT_DOUBLE}, {"pause", MPV_FORMAT_FLAG},
    {"paused-for-cache", MPV_FORMAT_FLAG}, {"eof-reached", MPV_FORMAT_FLAG}, {"dwidth", MPV_FORMAT_INT64},
    {"dheight", MPV_FORMAT_INT64},     {"track-list", MPV_FORMAT_NODE},
};

// The options that keep a core to playing the one network stream it is given. Values are mpv's option
// syntax; the demuxer's protocol list stops a playlist from pointing its segments or keys at files.
struct FixedOption {
    const char *name;
    const char *value;
};
// Some entries shape how the controller works. `idle` keeps the core alive before loadStream()
// gives it a file. `keep-open` holds the last frame at the end, so the end shows up as the
// eof-reached property. `pause` means nothing plays until play() is called.
constexpr FixedOption kLockdown[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"terminal", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
    {"load-unsafe-playlists", "no"},
    {"demuxer-lavf-o", "protocol_whitelist=[http,https,tls,tcp,crypto,httpproxy]"},
    {"sid", "no"},
    {"osd-level", "0"},
    {"hwdec", "no"},
    {"idle", "yes"},
    {"keep-open", "yes"},
    {"pause", "yes"},
};

// The characters HTTP allows in a header name: visible ASCII without separators. "X-Token" passes,
// while "X Token" and "X:Token" do not.
bool isTokenChar(QChar c) {
    if (c.unicode() > 0x7e || c.unicode() <= 0x20) return false;
    static const QString separators = QStringLiteral("()<>@,;:\\\"/[]?={}");
    return !separators.contains(c);
}

// A match runs from the scheme to the next space or quote, so path and query go with it. Stream
// addresses can carry access tokens in their query, which should not end up in a log.
QString redactUrls(QString text) {
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s'\"]+"));
    return text.replace(url, QStringLiteral("<url>"));
}

// Copies mpv's track list into the controller's own type. The node belongs to the current event
// and is gone after the next wait_event call, so texts are copied into QStrings; the QLatin1String
// views serve only for comparing. A node that is not a list gives no tracks.
std::vector<VideoTrack> readTracks(const mpv_node &node) {
    std::vector<VideoTrack> tracks;
    if (node.format != MPV_FORMAT_NODE_ARRAY || !node.u.list) return tracks;
    for (int i = 0; i < node.u.list->num; ++i) {
        const mpv_node &entry = node.u.list->values[i];
        if (entry.format != MPV_FORMAT_NODE_MAP || !entry.u.list) continue;
        VideoTrack track;
        bool known = false;
        for (int k = 0; k < entry.u.list->num; ++k) {
            const QLatin1String key(entry.u.list->keys[k]);
            const mpv_node &v = entry.u.list->values[k];
            if (key == QLatin1String("type") && v.format == MPV_FORMAT_STRING) {
                const QLatin1String type(v.u.string);
                // An entry counts only if it has a type and that type is video, audio or sub. Keys
                // may come in any order, so the decision is taken after the whole map has been
                // read.
                known = true;
                if (type == QLatin1String("video")) track.kind = VideoTrack::Kind::video;
                else if (type == QLatin1String("audio")) track.kind = VideoTrack::Kind::audio;
                else if (type == QLatin1String("sub")) track.kind = VideoTrack::Kind::subtitle;
                else known = false;
            } else if (key == QLatin1String("id") && v.format == MPV_FORMAT_INT64) {
                track.id = v.u.int64;
            } else if (key == QLatin1String("lang") && v.format == MPV_FORMAT_STRING) {
                track.language = QString::fromUtf8(v.u.string);
            } else if (key == QLatin1String("title") && v.format == MPV_FORMAT_STRING) {
                track.title = QString::fromUtf8(v.u.string);
            } else if (key == QLatin1String("selected") && v.format == MPV_FORMAT_FLAG) {
                track.selected = v.u.flag != 0;
            }
        }
        if (known) tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace

// An empty result means the request may be played. Runs before a core is created, so a refused
// request never starts mpv.
std::optional<QString> refuseVideoRequest(const VideoOpenRequest &request) {
    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("only http(s) streams are played");
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        const QString &name = it.key();
        // The empty check is needed on its own: all_of is true for an empty range.
        if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
            return QStringLiteral("invalid request header name");
        // A line break in a value would start another header line, and a zero character would cut
        // the text short when it is passed on as a C string. The message names the header but
        // leaves out its value.
        for (QChar c : it.value()) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
                return QStringLiteral("invalid request header value for ") + name;
        }
    }
    return std::nullopt;
}

MpvCore::~MpvCore() {
    if (!m_handle) return;
    // Shutting a core down waits for its threads (a network read among them): never on the UI or the
    // render thread.
    mpv_handle *handle = m_handle;
    // The handle is copied out because the task runs when this object has already gone.
    const MpvApi &api = m_api;
    QThreadPool::globalInstance()->start([&api, handle] { api.terminate_destroy(handle); });
}

// Only raises the flag. A waiting initialize() is woken through onSurfaceAttached instead.
void MpvCore::markSurfaceAttached() { m_surfaceAttached.store(true); }

MpvVideoPlayerController::MpvVideoPlayerController(VideoOpenRequest request, Logger log, Timers &timers,
                                                   MpvOptions options)
    : m_request(std::move(request)), m_log(std::move(log)), m_timers(timers), m_options(std::move(options)) {
    // Shows the start place before anything is loaded: 90500 ms becomes 90.5 s. A missing, zero or
    // negative start leaves the default time.
    if (m_request.startPositionMs && *m_request.startPositionMs > 0) m_timePos = double(*m_request.startPositionMs) / 1000.0;
}

MpvVideoPlayerController::~MpvVideoPlayerController() { dispose(); }

std::shared_ptr<MpvVideoPlayerController::Waiter> MpvVideoPlayerController::addWaiter(
    std::vector<std::shared_ptr<Waiter>> &list) {
    // Shared between the list and the waiting coroutine, so the coroutine can still read `error`
    // after settle() has emptied the list.
    auto waiter = std::make_shared<Waiter>();
    list.push_back(waiter);
    return waiter;
}

// Releases every waiter in the list with the same outcome; no error means success. The list is
// emptied first, so waiters added later belong to the next round. Coroutines are resumed from the
// event loop, not from here: callers are often in the middle of an event or of dispose(), and
// resumed code could call back into the controller.
void MpvVideoPlayerController::settle(std::vector<std::shared_ptr<Waiter>> &list, std::optional<QString> error) {
    std::vector<std::coroutine_handle<>> resume;
    for (const auto &waiter : std::exchange(list, {})) {
        if (waiter->done) continue;
        waiter->done = true;
        waiter->error = error;
        // A waiter that is not suspended yet has no handle; it is only marked as done.
        if (waiter->handle) resume.push_back(waiter->handle);
    }
    if (resume.empty()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [resume] {
            for (auto handle : resume) handle.resume();
        },
        Qt::QueuedConnection);
}

// Builds a core in the order mpv asks for: options first, then initialize, then observers. m_core
// is set only once the core runs. On an earlier return the local pointer is the last owner, and
// its destructor shuts the half-made core down.
bool MpvVideoPlayerController::createCore() {
    // mpv parses numbers with the C library and refuses to start in a locale whose decimal point differs.
    std::setlocale(LC_NUMERIC, "C");
    const auto loaded = loadMpvApi(m_options.libraryName);
    if (!loaded) {
        m_log.warning(QStringLiteral("[PLAYER] the video library could not be loaded: ") + loaded.error());
        return false;
    }
    const MpvApi &api = **loaded;
    mpv_handle *handle = api.create();
    if (!handle) return false;
    auto core = std::make_shared<MpvCore>(api, handle);
    auto set = [&](const char *name, const QByteArray &value) {
        // A refused option is logged and the start goes on; the request headers below are
        // different, since a failure there ends the start.
        const int rc = api.set_option_string(handle, name, value.constData());
        if (rc < 0)
            m_log.warning(QStringLiteral("[PLAYER] mpv option ") + QLatin1String(name) + QStringLiteral(" refused: ") +
                          QLatin1String(api.error_string(rc)));
        return rc >= 0;
    };
    for (const FixedOption &option : kLockdown) set(option.name, option.value);
    set("vo", m_options.videoOutput.toUtf8());
    if (!m_options.audioOutput.isEmpty()) set("ao", m_options.audioOutput.toUtf8());
    set("network-timeout", QByteArray::number(m_options.networkTimeoutSeconds));

    // One list entry per header: mpv never splits an entry, so a value's commas stay in it.
    std::vector<QByteArray> lines;
    lines.reserve(std::size_t(m_request.headers.size()));
    for (auto it = m_request.headers.cbegin(); it != m_request.headers.cend(); ++it)
        lines.push_back((it.key() + QStringLiteral(": ") + it.value()).toUtf8());
    // The nodes point into `lines`, and the list points into `entries`, so neither vector may
    // change or go away before set_option returns. mpv takes its own copy. Without headers the
    // list is simply empty.
    std::vector<mpv_node> entries(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        entries[i].format = MPV_FORMAT_STRING;
        entries[i].u.string = lines[i].data();
    }
    mpv_node_list list{int(entries.size()), entries.data(), nullptr};
    mpv_node headers;
    headers.format = MPV_FORMAT_NODE_ARRAY;
    headers.u.list = &list;
    if (api.set_option(handle, "http-header-fields", MPV_FORMAT_NODE, &headers) < 0) return false;

    if (api.initialize(handle) < 0) return false;
    for (const Observed &property : kObserved) api.observe_property(handle, 0, property.name, property.format);
    // Limits log events to warnings and worse; handleEvent() passes them to the log.
    api.request_log_messages(handle, "warn");
    m_core = std::move(core);
    api.set_wakeup_callback(handle, &MpvVideoPlayerController::wakeup, this);
    // The core can have other owners and outlive the controller, so the callback checks a guarded
    // pointer.
    QPointer<MpvVideoPlayerController> self(this);
    m_core->onSurfaceAttached = [self] {
        if (self) self->settle(self->m_surfaceWaiters);
    };
    return true;
}

// Can be called again at any stage: after a load it returns at once, during one it joins the
// waiters, and after a failed one it throws the same error without trying again.
QCoro::Task<> MpvVideoPlayerController::initialize() {
    if (m_loaded) co_return;
    if (isDisposed()) throw VideoPlayerError("the player was disposed");
    if (!m_loadError) {
        if (auto refusal = refuseVideoRequest(m_request)) {
            m_loadError = *refusal;
        } else if (!m_core && !createCore()) {
            m_loadError = QStringLiteral("the video player could not start");
        }
    }
    if (m_loadError) throw VideoPlayerError(m_loadError->toStdString());

    // The picture needs the item's render context before mpv sets up its video output.
    if (!m_loadStarted && m_options.videoOutput == QLatin1String("libmpv") && !m_core->surfaceAttached()) {
        // Attachment, the time limit and dispose() all settle this list, so whichever comes first
        // ends the wait. Only disposal stops the work; after a timeout the stream loads anyway.
        auto surface = addWaiter(m_surfaceWaiters);
        TimerHandle limit = limitSurfaceWait();
        WaitFor attached{surface};
        co_await attached;
        if (isDisposed()) throw VideoPlayerError("the player was disposed");
    }
    // Tested again because several callers may have waited for the surface: the first to resume
    // loads the stream and the others find it started.
    if (!m_loadStarted) loadStream();
    // loadStream() may have failed on the spot. Its error is already set by then, and a waiter
    // added now would have nothing left to release it.
    if (!m_loaded && !m_loadError) {
        auto loading = addWaiter(m_loadWaiters);
        WaitFor loaded{loading};
        co_await loaded;
        if (loading->error) throw VideoPlayerError(loading->error->toStdString());
    }
    if (m_loadError) throw VideoPlayerError(m_loadError->toStdString());
}

void MpvVideoPlayerController::loadStream() {
    m_loadStarted = true;
    // The file opens at its start place: mpv's first frame is drawn there, not at the stream's start.
    if (m_request.startPositionMs && *m_request.startPositionMs > 0) {
        // mpv takes seconds: 90500 ms is sent as "90.500".
        const QByteArray start = QByteArray::number(double(*m_request.startPositionMs) / 1000.0, 'f', 3);
        if (m_core->api().set_property_string(m_core->handle(), "start", start.constData()) < 0)
            m_log.warning(QStringLiteral("[PLAYER] mpv refused the start position"));
    }
    const QByteArray url = m_request.url.toUtf8();
    const char *command[] = {"loadfile", url.constData(), nullptr};
    // A negative code here means the command was not even queued. A load that fails later arrives
    // in handleEvent(), as a reply or as the end of the file.
    if (m_core->api().command_async(m_core->handle(), kLoadReply, command) < 0) {
        m_loadError = QStringLiteral("the stream could not be loaded");
        settle(m_loadWaiters, m_loadError);
    }
}

// Completes when the seek has landed or failed, without telling which. Before the stream is
// loaded, and after disposal, it does nothing.
QCoro::Task<> MpvVideoPlayerController::seekTo(qint64 positionMs) {
    if (isDisposed() || !m_loaded || !m_core) co_return;
    // A fresh stream stands at its start: a seek there would only throw away what was buffered.
    if (!m_seeking && std::llround(m_timePos * 1000) == positionMs) co_return;
    auto waiter = addWaiter(m_seekWaiters);
    // The waiter is added first, so that a seek refused at once still finds it and releases it.
    if (!startSeek(positionMs)) settle(m_seekWaiters);
    WaitFor sought{waiter};
    co_await sought;
}

bool MpvVideoPlayerController::startSeek(qint64 positionMs) {
    const QByteArray seconds = QByteArray::number(double(positionMs) / 1000.0, 'f', 3);
    // `absolute` counts from the start of the stream; `exact` decodes up to the asked time instead
    // of stopping at a nearby keyframe.
    const char *command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    if (m_core->api().command_async(m_core->handle(), kSeekReply, command) < 0) return false;
    // Set only once mpv has accepted the command; otherwise no event would come to clear it and
    // position reports would stay ignored.
    m_seeking = true;
    // The position shows the target at once; mpv's reports resume when the seek has landed.
    m_timePos = double(positionMs) / 1000.0;
    publishState();
    return true;
}

TimerHandle MpvVideoPlayerController::limitSurfaceWait() {
    QPointer<MpvVideoPlayerController> self(this);
    return m_timers.singleShot(m_options.surfaceWaitMs, [self] {
        // The controller may have gone before the timer fires.
        if (!self) return;
        self->m_log.debug(QStringLiteral("[PLAYER] no video surface attached; loading without a picture"));
        self->settle(self->m_surfaceWaiters);
    });
}

// Finishes without waiting for mpv to act; the same holds for pause().
QCoro::Task<> MpvVideoPlayerController::play() {
    setPaused(false);
    co_return;
}

QCoro::Task<> MpvVideoPlayerController::pause() {
    setPaused(true);
    co_return;
}

void MpvVideoPlayerController::setPaused(bool paused) {
    // Without a core the request is dropped and not remembered for later.
    if (isDisposed() || !m_core) return;
    int flag = paused ? 1 : 0;
    m_core->api().set_property_async(m_core->handle(), kNoReply, "pause", MPV_FORMAT_FLAG, &flag);
    // Shown at once for a quick response; mpv's own report of `pause` later confirms or corrects
    // it.
    m_paused = paused;
    publishState();
}

void MpvVideoPlayerController::dispose() {
    if (isDisposed()) return;
    // Marked first, so that a drainEvents() call already in the queue returns without touching the
    // core.
    markDisposed();
    if (m_core) {
        // Waits for a wake-up call in progress; none comes afterwards.
        const MpvApi &api = m_core->api();
        api.set_wakeup_callback(m_core->handle(), nullptr, nullptr);
        m_core->onSurfaceAttached = nullptr;
        const char *stop[] = {"stop", nullptr};
        api.command_async(m_core->handle(), kNoReply, stop);
        // Gives up only this owner's share. The core shuts down when its last owner lets go.
        m_core.reset();
    }
    const QString gone = QStringLiteral("the player was disposed");
    // Whoever waits in initialize() ends with an exception, while a pending seekTo() just
    // completes.
    settle(m_surfaceWaiters, gone);
    settle(m_loadWaiters, gone);
    settle(m_seekWaiters);
}

// mpv calls this from its own threads and forbids calling its API from inside, so it only queues a
// drain. The flag folds a burst of wake-ups into one queued call.
void MpvVideoPlayerController::wakeup(void *self) {
    auto *controller = static_cast<MpvVideoPlayerController *>(self);
    if (controller->m_drainQueued.exchange(true)) return;
    QMetaObject::invokeMethod(controller, &MpvVideoPlayerController::drainEvents, Qt::QueuedConnection);
}

void MpvVideoPlayerController::drainEvents() {
    // Cleared before reading: an event that arrives during the loop then queues another drain.
    // Cleared afterwards, its wake-up could be lost.
    m_drainQueued.store(false);
    if (isDisposed() || !m_core) return;
    for (;;) {
        // A timeout of 0 never blocks. The event's memory is reused by the next call, so it is
        // handled right away.
        const mpv_event *event = m_core->api().wait_event(m_core->handle(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
        // Handling an event can publish state, and if that leads to dispose() the core is gone.
        if (isDisposed() || !m_core) return;
    }
    // Once per batch: changed time, duration and pause that arrive together give one update.
    publishState();
}

void MpvVideoPlayerController::handleEvent(const mpv_event &event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const QLatin1String name(property->name);
        // mpv sends no value when a property is unavailable. The time and the pause flag then keep
        // their last value, while duration and size fall back to 0.
        const bool none = property->format == MPV_FORMAT_NONE || !property->data;
        if (name == QLatin1String("time-pos")) {
            // Reports from before the seek landed would make the shown position jump back.
            if (!none && !m_seeking) m_timePos = *static_cast<double *>(property->data);
        } else if (name == QLatin1String("duration")) {
            m_duration = none ? 0 : *static_cast<double *>(property->data);
        } else if (name == QLatin1String("pause")) {
            if (!none) m_paused = *static_cast<int *>(property->data) != 0;
        } else if (name == QLatin1String("paused-for-cache")) {
            m_pausedForCache = !none && *static_cast<int *>(property->data) != 0;
        } else if (name == QLatin1String("eof-reached")) {
            m_eofReached = !none && *static_cast<int *>(property->data) != 0;
            // A dropped connection can look like a normal end, so the position is compared with
            // the duration. At 1200 s of 3600 s with a tolerance of 5000 ms, 1200000 is below
            // 3595000 and playback fails. With an unknown duration, which is 0, nothing can be
            // judged.
            if (m_eofReached && m_loaded && m_duration > 0 &&
                std::llround(m_timePos * 1000) < std::llround(m_duration * 1000) - m_options.earlyEndToleranceMs) {
                fail(QStringLiteral("the stream ended before its end"));
            }
        } else if (name == QLatin1String("dwidth")) {
            m_width = none ? 0 : *static_cast<int64_t *>(property->data);
        } else if (name == QLatin1String("dheight")) {
            m_height = none ? 0 : *static_cast<int64_t *>(property->data);
        } else if (name == QLatin1String("track-list")) {
            m_tracks = none ? std::vector<VideoTrack>() : readTracks(*static_cast<mpv_node *>(property->data));
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED: {
        m_loaded = true;
        double duration = 0;
        // Read directly because its change event may not have arrived yet, and the state published
        // next should already have the duration.
        if (m_core->api().get_property(m_core->handle(), "duration", MPV_FORMAT_DOUBLE, &duration) >= 0)
            m_duration = duration;
        publishState();
        settle(m_loadWaiters);
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // mpv also sends this event when playback first starts, with no seek to finish.
        if (m_seeking) {
            m_seeking = false;
            settle(m_seekWaiters);
        }
        break;
    case MPV_EVENT_COMMAND_REPLY:
        // Only failures matter here. A successful reply means the command was accepted; a seek
        // ends with the restart event and a load with the file-loaded event.
        if (event.reply_userdata == kSeekReply && event.error < 0 && m_seeking) {
            m_seeking = false;
            settle(m_seekWaiters);
        } else if (event.reply_userdata == kLoadReply && event.error < 0 && !m_loaded) {
            m_loadError = QString::fromLatin1(m_core->api().error_string(event.error));
            settle(m_loadWaiters, m_loadError);
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        // A redirect is followed by the stream it points to, and stop and quit are asked for, so
        // none of them is an outcome to report.
        if (end->reason == MPV_END_FILE_REASON_REDIRECT || end->reason == MPV_END_FILE_REASON_STOP ||
            end->reason == MPV_END_FILE_REASON_QUIT)
            break;
        const QString description = end->reason == MPV_END_FILE_REASON_ERROR
                                        ? QString::fromLatin1(m_core->api().error_string(end->error))
                                        : QStringLiteral("no playable data");
        // Before loading, any end means the load failed, even a plain end of file. Afterwards an
        // error fails playback, and other reasons count as reaching the end.
        if (!m_loaded) {
            m_loadError = description;
            settle(m_loadWaiters, m_loadError);
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            fail(description);
        } else {
            m_eofReached = true;
        }
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<const mpv_event_log_message *>(event.data);
        m_log.debug(QStringLiteral("[PLAYER] mpv ") + QLatin1String(message->prefix) + QStringLiteral(": ") +
                    redactUrls(QString::fromUtf8(message->text).trimmed()));
        break;
    }
    default:
        break;
    }
}

// The first error is kept, since later ones tend to follow from it. A waiting seek is released
// without an error; the description reaches listeners with the next published state.
void MpvVideoPlayerController::fail(const QString &description) {
    if (m_error) return;
    m_error = description;
    if (m_seeking) {
        m_seeking = false;
        settle(m_seekWaiters);
    }
}

// Derives the whole value from the fields each time, so they are the only state to keep right.
// Times are rounded to milliseconds, 12.3456 s giving 12346, and negative ones become 0.
void MpvVideoPlayerController::publishState() {
    VideoPlayerValue next;
    next.isInitialized = m_loaded;
    next.positionMs = std::max<qint64>(0, std::llround(m_timePos * 1000));
    next.durationMs = std::max<qint64>(0, std::llround(m_duration * 1000));
    next.width = int(m_width);
    next.height = int(m_height);
    next.isPlaying = m_loaded && !m_paused && !m_eofReached && !m_error;
    next.isBuffering = m_pausedForCache;
    // An early end sets both the end flag and an error; the error wins, so the stream is not shown
    // as completed.
    next.isCompleted = m_eofReached && !m_error;
    next.errorDescription = m_error;
    next.tracks = m_tracks;
    publish(std::move(next));
}

} // namespace tavro::app
