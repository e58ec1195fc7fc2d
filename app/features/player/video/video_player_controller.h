#pragma once
// The player's video: one VideoPlayerController plays one network stream. The player session creates a
// controller for the URL it prepared (with the stream's request headers and a format hint), awaits its
// initialisation, seeks, plays, follows its value and disposes it exactly once. The application has one
// real implementation on libmpv (mpv_player.h, drawn by the QML item of mpv_video_item.h); tests use
// testing/fake_video_player_controller.h.
//
// Captions never go to the decoder: the controller holds the caption file the player picked (parsed
// cues with the user's delay already applied) and publishes the caption of the current position in its
// value, for the caption layer to draw.
//
// Everything runs on the UI thread: operations are called there and every value (position, duration,
// errors) is published there.

#include "content/caption_file.h"
#include "core/state_holder.h"
#include "tavro_engine/engine_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro::app {

// What the player tells the decoder about a stream whose name may not say it.
enum class VideoFormatHint { none, hls, dash };

// One track of the playing stream as the decoder lists it.
struct VideoTrack {
    enum class Kind { video, audio, subtitle };
    Kind kind = Kind::video;
    qint64 id = 0;
    QString language;
    QString title;
    bool selected = false;
    friend bool operator==(const VideoTrack &, const VideoTrack &) = default;
};

// The controller's state, published on every change.
struct VideoPlayerValue {
    bool isInitialized = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0;  // 0 while unknown, and for live streams
    int width = 0;
    int height = 0;
    bool isPlaying = false;
    bool isBuffering = false;
    // The stream played to its end.
    bool isCompleted = false;
    // Set when playback failed; the player's recovery reacts to it.
    std::optional<QString> errorDescription;
    // The caption shown at the position ("" when none), from the caption file.
    QString caption;
    std::vector<VideoTrack> tracks;

    bool hasError() const { return errorDescription.has_value() && !errorDescription->isEmpty(); }
    friend bool operator==(const VideoPlayerValue &, const VideoPlayerValue &) = default;
};

// How a controller is asked to play a stream.
struct VideoOpenRequest {
    QString url;
    // Sent with every request of the stream (playlists, keys, segments).
    TextMap headers;
    VideoFormatHint formatHint = VideoFormatHint::none;
    // Where the stream opens (a saved place): its first frame and its first position are there, so a
    // resumed stream never shows its start before the seek to the place lands.
    std::optional<qint64> startPositionMs;
};

// The failure of initialise(): the stream could not be opened, or the request was refused.
class VideoPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VideoPlayerController : public QObject {
    Q_OBJECT

public:
    explicit VideoPlayerController(QObject *parent = nullptr) : QObject(parent) {}
    ~VideoPlayerController() override = default;

    StateHolder<VideoPlayerValue> &value() { return m_value; }
    const VideoPlayerValue &current() const { return m_value.value(); }

    // Opens the stream paused; completes when its first frame can be shown and its length is known, or
    // fails with VideoPlayerError.
    virtual QCoro::Task<> initialize() = 0;
    // Completes when playback resumes at `positionMs` (at once when it is already there).
    virtual QCoro::Task<> seekTo(qint64 positionMs) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Stops playback and lets the decoder go; idempotent. The controller publishes nothing afterwards.
    virtual void dispose() = 0;
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // dispose() ran: whatever draws this controller lets it go.
    void disposed();

public:

    // The captions to show from now on (none: no captions).
    void setClosedCaptionFile(std::shared_ptr<const CaptionFile> file);
    const std::shared_ptr<const CaptionFile> &closedCaptionFile() const { return m_captionFile; }

protected:
    // Publishes `next` with the caption of its position filled in (nothing after dispose()).
    void publish(VideoPlayerValue next);
    void markDisposed() {
        if (m_disposed) return;
        m_disposed = true;
        Q_EMIT disposed();
    }

private:
    QString captionAt(qint64 positionMs) const;

    StateHolder<VideoPlayerValue> m_value;
    std::shared_ptr<const CaptionFile> m_captionFile;
    // The captions of the file, by start time, read once per file.
    QList<Caption> m_captions;
    bool m_disposed = false;
};

// Disposes a controller as the player lets one go: drops the listener, pauses, disposes; each step on its
// own, a failure of one (immediate or later) ignored. Nothing for no controller.
void disposeVideoController(const std::shared_ptr<VideoPlayerController> &controller, Subscription &listener);

} // namespace tavro::app
