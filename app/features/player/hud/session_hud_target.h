/*
 * Adapts a shared player session to the interface the HUD controller is written against, so the
 * controller itself needs no session type. Nothing is cached: each read asks the session at the
 * time of the call, so two reads within one key press can differ if an action came between them.
 */
#pragma once
// The heads-up display's view of the television player's session: reads the session's state and the
// player's value, and forwards the HUD's actions to the session's operations.

#include "features/player/hud/player_hud_controller.h"
#include "features/player/session/player_session.h"

#include <memory>

namespace tavro::app {

class SessionHudTarget final : public PlayerHudTarget {
public:
    // Shares ownership, so the session lives at least as long as this adapter. It must not be
    // null, because the methods go straight through it.
    SessionHudTarget(std::shared_ptr<TvVideoPlayerScreenState> session, Logger log)
        : m_session(std::move(session)), m_log(std::move(log)) {}

    QString mediaType() const override { return m_session->route().mediaType; }
    bool hasController() const override { return bool(m_session->controller()); }
    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    int sourceCount() const override { return int(m_session->sources().size()); }
    int hlsAudioTrackCount() const override { return int(m_session->current().audioTracks.size()); }
    int episodeCount() const override;
    int currentEpisodeIndex() const override { return m_session->current().currentEpisodeIndex; }
    bool hasActiveSubtitle() const override { return m_session->current().selectedSubtitle.has_value(); }
    qint64 subtitleOffsetMs() const override { return m_session->current().subtitleOffsetMs; }
    // The error counts as showing as soon as a message is set, whatever its text. Together with a
    // missing controller this makes the play pill retry.
    bool hasError() const override { return m_session->current().errorMessage.has_value(); }
    ui::AppLocalizations texts() const override { return m_session->texts(); }

    void play() override { m_session->play(); }
    void pause() override { m_session->pause(); }
    void seekTo(qint64 positionMs) override { m_session->seekTo(positionMs); }
    void savePlaybackProgress() override;
    void setSubtitleOffset(qint64 offsetMs) override { m_session->setSubtitleOffset(offsetMs); }
    void showToast(const QString &text) override { m_session->showToast(text); }
    void reselectFastestStream(qint64 positionMs, bool wasPlaying) override;
    void playNextEpisode() override { m_session->playNextEpisode(); }
    void retryPlayback() override { m_session->retryPlayback(); }

private:
    std::shared_ptr<TvVideoPlayerScreenState> m_session;
    Logger m_log;
};

} // namespace tavro::app
