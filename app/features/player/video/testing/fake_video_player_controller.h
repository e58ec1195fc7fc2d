#pragma once
// A scriptable VideoPlayerController for the player session's tests: nothing is decoded; the test decides
// when initialisation ends and how, moves the position, and raises runtime errors. Every call is recorded.
//
//   FakeVideoPlayers players;                       // the factory the session is given
//   session->start();
//   players.last()->finishInitialize();             // or failInitialize("loading failed")
//   players.last()->setPosition(90000);
//   players.last()->raiseError("the stream ended before its end");
//   players.created.size(), players.last()->calls == {"initialize", "seekTo 0", "play"}

#include "features/player/video/video_player_controller.h"

#include <QCoreApplication>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::app::testing {

class FakeVideoPlayerController final : public VideoPlayerController {
public:
    explicit FakeVideoPlayerController(VideoOpenRequest request) : request(std::move(request)) {}

    VideoOpenRequest request;
    // "initialize", "seekTo <ms>", "play", "pause", "dispose".
    QStringList calls;
    // The length the stream reports once initialised.
    qint64 durationMs = 120000;
    // Initialisation ends at once with this outcome when set; otherwise it waits for finish/fail.
    std::optional<std::optional<QString>> autoInitialize;

    QCoro::Task<> initialize() override {
        calls.append(QStringLiteral("initialize"));
        if (isDisposed()) throw VideoPlayerError("the player was disposed");
        if (autoInitialize) m_outcome = *autoInitialize;
        if (!m_outcome) {
            Hold gate{this};
            co_await gate;
        }
        if (isDisposed()) throw VideoPlayerError("the player was disposed");
        if (m_outcome && *m_outcome) throw VideoPlayerError((*m_outcome)->toStdString());
        VideoPlayerValue next = current();
        next.isInitialized = true;
        next.durationMs = durationMs;
        next.width = 426;
        next.height = 240;
        publish(std::move(next));
    }
    QCoro::Task<> seekTo(qint64 positionMs) override {
        calls.append(QStringLiteral("seekTo %1").arg(positionMs));
        setPosition(positionMs);
        co_return;
    }
    QCoro::Task<> play() override {
        calls.append(QStringLiteral("play"));
        VideoPlayerValue next = current();
        next.isPlaying = true;
        publish(std::move(next));
        co_return;
    }
    QCoro::Task<> pause() override {
        calls.append(QStringLiteral("pause"));
        VideoPlayerValue next = current();
        next.isPlaying = false;
        publish(std::move(next));
        co_return;
    }
    void dispose() override {
        if (isDisposed()) return;
        calls.append(QStringLiteral("dispose"));
        markDisposed();
        // As the real player: whoever waits resumes on a later turn of the event loop.
        if (auto waiting = std::exchange(m_waiter, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    bool waitingForInitialize() const { return bool(m_waiter); }
    void finishInitialize() {
        m_outcome = std::optional<QString>();
        resumeWaiter();
    }
    void failInitialize(const QString &error) {
        m_outcome = std::optional<QString>(error);
        resumeWaiter();
    }
    void setPosition(qint64 positionMs) {
        VideoPlayerValue next = current();
        next.positionMs = positionMs;
        publish(std::move(next));
    }
    void raiseError(const QString &description) {
        VideoPlayerValue next = current();
        next.errorDescription = description;
        next.isPlaying = false;
        publish(std::move(next));
    }

private:
    struct Hold {
        FakeVideoPlayerController *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { owner->m_waiter = h; }
        void await_resume() const noexcept {}
    };
    void resumeWaiter() {
        if (auto waiting = std::exchange(m_waiter, {})) waiting.resume();
    }

    std::optional<std::optional<QString>> m_outcome;
    std::coroutine_handle<> m_waiter;
};

// The controller factory of a test: keeps every controller it made, newest last.
struct FakeVideoPlayers {
    std::vector<std::shared_ptr<FakeVideoPlayerController>> created;
    // Applied to every new controller.
    std::optional<std::optional<QString>> autoInitialize;
    qint64 durationMs = 120000;
    // Streams whose initialisation fails at once ("loading failed").
    QStringList failingUrls;

    std::shared_ptr<VideoPlayerController> make(const VideoOpenRequest &request) {
        auto controller = std::make_shared<FakeVideoPlayerController>(request);
        controller->autoInitialize = autoInitialize;
        if (failingUrls.contains(request.url)) controller->autoInitialize = std::optional<QString>(QStringLiteral("loading failed"));
        controller->durationMs = durationMs;
        created.push_back(controller);
        return controller;
    }
    FakeVideoPlayerController *last() const { return created.empty() ? nullptr : created.back().get(); }
    int live() const {
        int n = 0;
        for (const auto &c : created) n += c->isDisposed() ? 0 : 1;
        return n;
    }
};

} // namespace tavro::app::testing
