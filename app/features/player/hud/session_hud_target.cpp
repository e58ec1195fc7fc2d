/*
 * Answers the HUD's reads from the session, giving "not playing" and zero times while there is no
 * controller, and keeps a failed progress save from stopping the action that asked for it.
 */
#include "features/player/hud/session_hud_target.h"

#include "core/async.h"

namespace tavro::app {

bool SessionHudTarget::isPlaying() const {
    // The controller is tested first, so the player's value is read only while one exists.
    return m_session->controller() && m_session->playerValue().value().isPlaying;
}

qint64 SessionHudTarget::positionMs() const {
    return m_session->controller() ? m_session->playerValue().value().positionMs : 0;
}

qint64 SessionHudTarget::durationMs() const {
    return m_session->controller() ? m_session->playerValue().value().durationMs : 0;
}

// A route without an episode list counts as zero episodes.
int SessionHudTarget::episodeCount() const {
    const auto &episodes = m_session->route().episodes;
    return episodes ? int(episodes->size()) : 0;
}

void SessionHudTarget::savePlaybackProgress() {
    try {
        m_session->savePlaybackProgress();
    } catch (const std::exception &) {
        // Saving is best effort; the key's action goes on.
    }
}

void SessionHudTarget::reselectFastestStream(qint64 positionMs, bool wasPlaying) {
    fireAndForget(m_session->reselectFastestStream(positionMs, wasPlaying), m_log,
                  QStringLiteral("[PLAYER] re-selection"));
}

} // namespace tavro::app
