#include "features/player/video/video_player_controller.h"

#include "core/async.h"

#include <algorithm>

namespace tavro::app {

namespace {
// Cues that overlap the position are found by looking back from the last cue that started; a file of
// ordinary subtitles never stacks more than a few, and the bound keeps a hostile file's cost per frame
// constant.
constexpr int kOverlapLookBack = 16;
} // namespace

void VideoPlayerController::setClosedCaptionFile(std::shared_ptr<const CaptionFile> file) {
    m_captionFile = std::move(file);
    m_captions = m_captionFile ? m_captionFile->captions() : QList<Caption>();
    std::stable_sort(m_captions.begin(), m_captions.end(),
                     [](const Caption &a, const Caption &b) { return a.startUs < b.startUs; });
    if (m_disposed) return;
    VideoPlayerValue next = m_value.value();
    next.caption = captionAt(next.positionMs);
    m_value.set(std::move(next));
}

void VideoPlayerController::publish(VideoPlayerValue next) {
    if (m_disposed) return;
    next.caption = captionAt(next.positionMs);
    m_value.set(std::move(next));
}

QString VideoPlayerController::captionAt(qint64 positionMs) const {
    if (m_captions.isEmpty()) return {};
    const qint64 us = positionMs * 1000;
    auto after = std::upper_bound(m_captions.cbegin(), m_captions.cend(), us,
                                  [](qint64 at, const Caption &c) { return at < c.startUs; });
    QStringList shown;
    int looked = 0;
    for (auto it = after; it != m_captions.cbegin() && looked < kOverlapLookBack; ++looked) {
        --it;
        if (it->endUs > us) shown.prepend(it->text);
    }
    return shown.join(QLatin1Char('\n'));
}

namespace {
// The pause of a controller being let go: started and left to end on its own.
QCoro::Task<> pauseQuietly(std::shared_ptr<VideoPlayerController> controller) {
    try {
        auto pausing = controller->pause();
        co_await std::move(pausing);
    } catch (...) {
        // A controller that cannot pause is disposed all the same.
    }
}
} // namespace

void disposeVideoController(const std::shared_ptr<VideoPlayerController> &controller, Subscription &listener) {
    if (!controller) return;
    try {
        listener.reset();
    } catch (...) {
    }
    try {
        [[maybe_unused]] auto pausing = pauseQuietly(controller);
    } catch (...) {
    }
    try {
        controller->dispose();
    } catch (...) {
    }
}

} // namespace tavro::app
