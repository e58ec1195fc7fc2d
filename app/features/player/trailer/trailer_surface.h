#pragma once
// The embedded video-site player that the in-app trailer page shows: made for one video key; play, pause,
// the current time, seek and its state. Its picture is a QML component (`view`) that the page loads with
// the surface as its `surface` property. Tests build a scripted surface; a build without an embedded
// video-site player gets the stand-in below, which draws a dark frame and plays nothing.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tavro::app {

enum class TrailerPlaybackState { unstarted, playing, paused, buffering, ended };

class TrailerSurface : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString videoKey READ videoKey CONSTANT)
    Q_PROPERTY(QUrl view READ view CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY changed)

public:
    explicit TrailerSurface(QString videoKey, QObject *parent = nullptr)
        : QObject(parent), m_videoKey(std::move(videoKey)) {}

    QString videoKey() const { return m_videoKey; }
    // The QML component that draws the player (given this surface as `surface`).
    virtual QUrl view() const = 0;
    virtual TrailerPlaybackState state() const = 0;
    bool playing() const { return state() == TrailerPlaybackState::playing; }
    virtual void play() = 0;
    virtual void pause() = 0;
    // Seconds from the start of the video.
    virtual double currentTime() const = 0;
    virtual void seekTo(double seconds) = 0;
    // The page has gone: the player is released; idempotent.
    virtual void close() = 0;

Q_SIGNALS:
    void changed();

private:
    QString m_videoKey;
};

using TrailerSurfaceBuilder = std::function<std::shared_ptr<TrailerSurface>(const QString &videoKey)>;

// The surface of a build without an embedded video-site player: a dark frame; it plays nothing and stays
// at 0 s.
class StandInTrailerSurface final : public TrailerSurface {
    Q_OBJECT
public:
    using TrailerSurface::TrailerSurface;
    QUrl view() const override;
    TrailerPlaybackState state() const override { return TrailerPlaybackState::unstarted; }
    void play() override {}
    void pause() override {}
    double currentTime() const override { return 0; }
    void seekTo(double) override {}
    void close() override {}
};

// The default surfaces: the stand-in.
TrailerSurfaceBuilder defaultTrailerSurface();

} // namespace tavro::app
