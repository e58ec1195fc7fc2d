/*
 * Turns key, pointer and tap events into playback actions on the target and into the state the HUD
 * shows. handleKey is the entry for keys: it tries its rules in order, and presses that the rules
 * for Back, the popup and OK leave over go to handlePopupClosedPress. The pill row and the popup
 * sections are worked out from the target on each use rather than stored, so the stored pill index
 * is clamped before it picks a pill. Timers drive the auto-hide, the OK long press and the held
 * seek, and their callbacks check the flags again when they fire. Views follow the state through
 * changed().
 */
#include "features/player/hud/player_hud_controller.h"

#include "content/subtitle_service.h"
#include "features/player/playback/source_identities.h"

#include <QLineF>

#include <algorithm>
#include <array>

namespace tavro::app {

namespace {

// This media type drops the subtitle and resolution entries, makes server the preferred section
// and turns the arrow-key seek off.
const QLatin1String kSports("sports");

// Must list the same keys as nudgeSubtitleOffsetFor: handlePopupClosedPress ignores that method's
// result and shows the delay toast for each key accepted here.
bool isMediaKey(LogicalKey key) {
    return key == LogicalKey::MediaFastForward || key == LogicalKey::MediaNextTrack || key == LogicalKey::MediaRewind ||
           key == LogicalKey::MediaPreviousTrack;
}
bool isOkKey(LogicalKey key) { return isActivationKey(key); }
bool isSeekKey(LogicalKey key) { return key == LogicalKey::ArrowLeft || key == LogicalKey::ArrowRight; }

// The seek step by how long the key has been held, in ticks.
constexpr std::array<int, 4> kSeekSteps{10, 30, 60, 120};

} // namespace

QString memberName(TvHudPillId pill) {
    switch (pill) {
    case TvHudPillId::playPause: return QStringLiteral("playPause");
    case TvHudPillId::subtitles: return QStringLiteral("subtitles");
    case TvHudPillId::server: return QStringLiteral("server");
    case TvHudPillId::resolution: return QStringLiteral("resolution");
    case TvHudPillId::audio: return QStringLiteral("audio");
    case TvHudPillId::episodes: return QStringLiteral("episodes");
    case TvHudPillId::nextEpisode: return QStringLiteral("nextEpisode");
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a newly added pill.
    return {};
}

// The conditions and their order repeat those in hudPillIds, which adds playPause in front and
// nextEpisode at the end. Change both together, or a pill could ask for a section that is not
// offered and openOptions would fall back to the first one.
QList<PlayerHudSection> availableHudSections(const QString &mediaType, int sourceCount, int hlsAudioTrackCount,
                                             int episodeCount) {
    const bool sports = mediaType == kSports;
    QList<PlayerHudSection> sections;
    if (!sports) sections.append(PlayerHudSection::subtitles);
    if (sourceCount >= 2) sections.append(PlayerHudSection::server);
    if (!sports) sections.append(PlayerHudSection::resolution);
    if (mediaType == QLatin1String("anime") || hlsAudioTrackCount >= 2) sections.append(PlayerHudSection::audio);
    if (episodeCount > 0) sections.append(PlayerHudSection::episodes);
    return sections;
}

// The target, clock and timers are held by reference and must outlive the controller. No timer
// starts here, so the initially visible controls stay up until something calls resetControlsTimer.
PlayerHudController::PlayerHudController(PlayerHudTarget &target, Clock &clock, Timers &timers, QObject *parent)
    : QObject(parent), m_target(target), m_clock(clock), m_timers(timers) {}

PlayerHudController::~PlayerHudController() = default;

void PlayerHudController::dispose() {
    // The flag is never cleared again. The timer callbacks test it as well, so one that still runs
    // after the cancel does nothing.
    m_disposed = true;
    m_controlsTimer.cancel();
    m_okLongPressTimer.cancel();
    m_seekTimer.cancel();
}

// ------------------------------------------------------------------------------------------ derived state

QList<TvHudPillId> PlayerHudController::hudPillIds() const {
    const QString type = m_target.mediaType();
    const bool sports = type == kSports;
    const int episodes = m_target.episodeCount();
    // playPause is in the row whatever the title, so the row is never empty and index 0 always
    // exists.
    QList<TvHudPillId> pills{TvHudPillId::playPause};
    if (!sports) pills.append(TvHudPillId::subtitles);
    if (m_target.sourceCount() >= 2) pills.append(TvHudPillId::server);
    if (!sports) pills.append(TvHudPillId::resolution);
    if (type == QLatin1String("anime") || m_target.hlsAudioTrackCount() >= 2) pills.append(TvHudPillId::audio);
    if (episodes > 0) pills.append(TvHudPillId::episodes);
    // The next-episode pill needs an episode after the current one: with 10 episodes, index 8
    // gives 9 < 10 and shows it, while index 9 gives 10 and leaves it out.
    if (episodes > 0 && m_target.currentEpisodeIndex() + 1 < episodes) pills.append(TvHudPillId::nextEpisode);
    return pills;
}

QList<PlayerHudSection> PlayerHudController::availableSections() const {
    return availableHudSections(m_target.mediaType(), m_target.sourceCount(), m_target.hlsAudioTrackCount(),
                                m_target.episodeCount());
}

// The row can shrink after an index was stored, for instance when the source count drops below 2,
// so indexes pass through here before at(). With 4 pills, 6 becomes 3 and -1 becomes 0.
int PlayerHudController::clampPill(int index) const {
    return std::clamp(index, 0, std::max(0, int(hudPillIds().size()) - 1));
}

std::optional<PlayerHudSection> PlayerHudController::sectionForPill(int index) const {
    const QList<TvHudPillId> pills = hudPillIds();
    switch (pills.at(clampPill(index))) {
    case TvHudPillId::subtitles: return PlayerHudSection::subtitles;
    case TvHudPillId::server: return PlayerHudSection::server;
    case TvHudPillId::resolution: return PlayerHudSection::resolution;
    case TvHudPillId::audio: return PlayerHudSection::audio;
    case TvHudPillId::episodes: return PlayerHudSection::episodes;
    // These two act directly and have no popup section; callers either do nothing or use
    // defaultHudSection instead.
    case TvHudPillId::playPause:
    case TvHudPillId::nextEpisode: return std::nullopt;
    }
    return std::nullopt;
}

// Sports has no subtitles section, so server is preferred there. With a single source and two
// audio tracks server is missing too, and the first section, audio, is returned. Nothing is
// returned when no section is offered.
std::optional<PlayerHudSection> PlayerHudController::defaultHudSection() const {
    const QList<PlayerHudSection> sections = availableSections();
    if (sections.isEmpty()) return std::nullopt;
    const PlayerHudSection preferred =
        m_target.mediaType() == kSports ? PlayerHudSection::server : PlayerHudSection::subtitles;
    return sections.contains(preferred) ? preferred : sections.first();
}

PlayerSurfaceTapAction PlayerHudController::surfaceTapAction() const {
    return m_controlsVisible ? PlayerSurfaceTapAction::togglePlayPause : PlayerSurfaceTapAction::revealControls;
}

bool PlayerHudController::isPopSuppressed() const {
    // The end is exclusive: Back pressed at 1000 ms suppresses until 1350, so 1349 is still inside
    // and 1350 is not. An old stamp needs no clearing, as it simply compares as past.
    return m_suppressPopUntil && m_clock.monotonicMs() < *m_suppressPopUntil;
}

QString PlayerHudController::seekStepText() const {
    const QString sign = m_seekKey == LogicalKey::ArrowRight ? QStringLiteral("+") : QStringLiteral("-");
    // Steps from 60 s up are shown in minutes by whole division, so 30 reads "30s" and 120 reads
    // "2m". A new step that is not a whole number of minutes would lose its seconds here.
    if (m_seekStepSeconds < 60) return sign + QString::number(m_seekStepSeconds) + QStringLiteral("s");
    return sign + QString::number(m_seekStepSeconds / 60) + QStringLiteral("m");
}

// ------------------------------------------------------------------------------------------ small changes

void PlayerHudController::setControlsVisible(bool visible) {
    // Emits only on a real change, so callers may set the same value repeatedly without causing
    // view updates.
    if (m_controlsVisible == visible) return;
    m_controlsVisible = visible;
    Q_EMIT changed();
}

void PlayerHudController::setFocusedPill(int index) {
    if (m_focusedPillIndex == index) return;
    m_focusedPillIndex = index;
    Q_EMIT changed();
}

void PlayerHudController::cancelControlsTimer() { m_controlsTimer.cancel(); }

// Also forgets that OK is down, so the next OK press starts a fresh long-press timer. Read
// m_okLongPressFired before calling this if the value still matters.
void PlayerHudController::cancelLongPress() {
    m_okLongPressTimer.cancel();
    m_okKeyDown = false;
    m_okLongPressFired = false;
}

void PlayerHudController::suppressPop() { m_suppressPopUntil = m_clock.monotonicMs() + kPopSuppressMs; }

// ------------------------------------------------------------------------------------------ operations

void PlayerHudController::resetControlsTimer() {
    if (m_disposed) return;
    // Restarting the timer means the controls hide 4 s after the latest activity, not after the
    // first. The callback looks at the playback and the popup when it fires, so a pause made in
    // between still keeps the controls up.
    m_controlsTimer.cancel();
    setControlsVisible(true);
    m_controlsTimer = m_timers.singleShot(kControlsHideMs, [this] {
        // Paused video and an open popup keep the controls up.
        if (m_disposed || !isPlaying() || popupOpen()) return;
        setControlsVisible(false);
    });
}

void PlayerHudController::togglePlayPause() {
    if (m_disposed) return;
    // Without a controller there is nothing to play or pause; the call retries after a failed
    // start and does nothing while the player is still starting.
    if (!m_target.hasController()) {
        if (m_target.hasError()) m_target.retryPlayback();
        return;
    }
    if (m_target.isPlaying()) {
        // A pause from the remote keeps the place for next time; the controls stay while paused.
        m_target.savePlaybackProgress();
        m_target.pause();
        cancelControlsTimer();
        setControlsVisible(true);
    } else {
        m_target.play();
        resetControlsTimer();
    }
    Q_EMIT changed();
}

void PlayerHudController::pauseAndShowControls() {
    if (m_disposed) return;
    m_target.savePlaybackProgress();
    m_target.pause();
    cancelControlsTimer();
    setControlsVisible(true);
    // With the first pill focused, the next short OK press activates playPause and so resumes the
    // video.
    setFocusedPill(0);
}

void PlayerHudController::activateHudPill(TvHudPillId pill) {
    switch (pill) {
    case TvHudPillId::playPause: togglePlayPause(); return;
    case TvHudPillId::nextEpisode: m_target.playNextEpisode(); return;
    default: break;
    }
    // A pill that is not in the current row gives -1 and is ignored, where clamping would open the
    // section of some other pill.
    const int index = int(hudPillIds().indexOf(pill));
    if (index >= 0) openPopupOn(sectionForPill(index));
}

void PlayerHudController::activateFocusedHudPill() { activateHudPill(hudPillIds().at(clampPill(m_focusedPillIndex))); }

void PlayerHudController::clickPill(int index) {
    const QList<TvHudPillId> pills = hudPillIds();
    // Clicks outside the row are dropped, unlike the remote's focus index, which is clamped.
    if (index < 0 || index >= pills.size()) return;
    setFocusedPill(index);
    activateHudPill(pills.at(index));
}

void PlayerHudController::openOptions(PlayerHudSection section) {
    const QList<PlayerHudSection> sections = availableSections();
    // Without an open callback this returns before the timers are touched, so the auto-hide goes
    // on as usual when there is no popup.
    if (sections.isEmpty() || !m_popup.open) return;
    if (!sections.contains(section)) section = sections.first();
    // An OK still held must not let its long press fire over the popup that is about to open.
    cancelLongPress();
    setControlsVisible(true);
    cancelControlsTimer();
    m_popup.open(section);
    Q_EMIT changed();
}

void PlayerHudController::openPopupOn(std::optional<PlayerHudSection> section) {
    if (section) openOptions(*section);
}

void PlayerHudController::tapSurface() {
    if (surfaceTapAction() == PlayerSurfaceTapAction::togglePlayPause) togglePlayPause();
    else resetControlsTimer();
}

void PlayerHudController::pointerMoved(QPointF position) {
    // Moves of up to 2 units count as jitter and do not wake the controls. The stored position
    // changes only on an accepted move, so slow drift adds up: two moves of 1.5 in one direction
    // reach 3 and count.
    if (m_lastHoverPosition && QLineF(*m_lastHoverPosition, position).length() <= 2.0) return;
    m_lastHoverPosition = position;
    resetControlsTimer();
}

void PlayerHudController::progressDragStarted() { cancelControlsTimer(); }

void PlayerHudController::nudgeSubtitleOffset(int steps) {
    // The result stays within 30 s either way: from 29800 ms one step up gives 30300, which is cut
    // to 30000.
    const qint64 next = std::clamp<qint64>(m_target.subtitleOffsetMs() + steps * kSubtitleStepMs, -kSubtitleLimitMs,
                                           kSubtitleLimitMs);
    m_target.setSubtitleOffset(next);
}

bool PlayerHudController::nudgeSubtitleOffsetFor(LogicalKey key) {
    switch (key) {
    case LogicalKey::MediaFastForward:
    case LogicalKey::MediaNextTrack: nudgeSubtitleOffset(1); return true;
    case LogicalKey::MediaRewind:
    case LogicalKey::MediaPreviousTrack: nudgeSubtitleOffset(-1); return true;
    default: return false;
    }
}

void PlayerHudController::triggerLongPressReselect() {
    // Re-racing needs at least two sources, a media type that mediaCategoryFor recognises and a
    // closed popup; otherwise the long press has no effect, though its release still counts as a
    // long one.
    if (m_target.sourceCount() < 2 || !mediaCategoryFor(m_target.mediaType()) || popupOpen()) return;
    const bool controller = m_target.hasController();
    // Without a controller there is no position to keep, so the new stream is asked to start at 0
    // and playing.
    m_target.reselectFastestStream(controller ? m_target.positionMs() : 0, controller ? m_target.isPlaying() : true);
}

// ------------------------------------------------------------------------------------------ seeking

void PlayerHudController::startContinuousSeek(LogicalKey key) {
    // Live streams have no timeline to move along.
    if (m_target.mediaType() == kSports) return;
    // A change of direction during a seek keeps the pending target and goes on from there; only a
    // new seek starts at the playback position. The tick count and the step start over in both
    // cases.
    if (!m_isSeeking) {
        m_isSeeking = true;
        m_seekTargetMs = m_target.hasController() ? m_target.positionMs() : 0;
    }
    m_seekKey = key;
    m_seekTicks = 0;
    m_seekStepSeconds = kSeekSteps.front();
    seekTick();
    m_seekTimer = m_timers.periodic(kSeekTickMs, [this] {
        if (m_disposed) return;
        ++m_seekTicks;
        // The step grows every 8 ticks, which is 2 s at 250 ms a tick: ticks 1 to 7 use 10 s, tick
        // 8 uses 30 s, tick 16 uses 60 s and tick 24 onward uses 120 s. The min keeps the index on
        // the last entry during a longer hold.
        m_seekStepSeconds = kSeekSteps[std::min<size_t>(m_seekTicks / kSeekTicksPerStep, kSeekSteps.size() - 1)];
        seekTick();
    });
}

// Moves only the pending target; playback is not touched until commitSeek. Going left from 5 s
// gives -5 s, which becomes 0. A duration of 0 means that the length is not known, so no upper
// limit applies.
void PlayerHudController::seekTick() {
    const qint64 step = qint64(m_seekStepSeconds) * 1000 * (m_seekKey == LogicalKey::ArrowRight ? 1 : -1);
    qint64 target = std::max<qint64>(0, m_seekTargetMs + step);
    const qint64 duration = m_target.hasController() ? m_target.durationMs() : 0;
    if (duration > 0) target = std::min(target, duration);
    m_seekTargetMs = target;
    Q_EMIT changed();
}

void PlayerHudController::commitSeek() {
    m_seekTimer.cancel();
    const bool wasSeeking = m_isSeeking;
    m_seekKey.reset();
    m_seekTicks = 0;
    m_seekStepSeconds = kSeekSteps.front();
    // An arrow that only moved the pill focus also ends here on release, and it must not cause a
    // seek to an old target.
    if (!wasSeeking) return;
    m_isSeeking = false;
    m_target.seekTo(m_seekTargetMs);
    Q_EMIT changed();
}

// ------------------------------------------------------------------------------------------ keys

bool PlayerHudController::handleKey(LogicalKey key, KeyPhase phase) {
    if (m_disposed) return false;
    const bool back = isBackKey(key);
    const bool open = popupOpen();

    // 1. The release of a Back that closed the popup (or came within the suppression) goes nowhere.
    if (back && phase == KeyPhase::Up && (open || isPopSuppressed())) return true;

    // 2. Back first returns the pill focus to the first pill while the pill bar shows.
    if (back && !open && !isPopSuppressed() && m_controlsVisible && !isPlaying() && m_focusedPillIndex != 0) {
        if (phase == KeyPhase::Down) {
            setFocusedPill(0);
            resetControlsTimer();
        }
        return true;
    }

    // 3. The popup takes every key while open; releases other than Back's go on.
    if (open) {
        if (back) {
            if (phase == KeyPhase::Down) {
                // Set before handleBack because that call may close the popup; the release of the
                // same Back then finds no open popup and is stopped by the suppression alone.
                suppressPop();
                if (m_popup.handleBack) m_popup.handleBack();
                Q_EMIT changed();
            }
            return true;
        }
        // A release does not reach the popup. Presses and repeats count as consumed whether or not
        // the popup used them.
        if (phase == KeyPhase::Up) return false;
        if (m_popup.handleKey) m_popup.handleKey(key, phase);
        return true;
    }

    // 4. OK: a short press pauses (or activates the focused pill), a long press re-races the sources.
    if (isOkKey(key)) {
        if (phase == KeyPhase::Down) {
            // A second Down without a release must not restart the timer, or the long press would
            // keep moving away. Repeats of OK are consumed without any effect.
            if (!m_okKeyDown) {
                m_okKeyDown = true;
                m_okLongPressFired = false;
                m_okLongPressTimer = m_timers.singleShot(kLongPressMs, [this] {
                    if (m_disposed || !m_okKeyDown || m_okLongPressFired) return;
                    m_okLongPressFired = true;
                    triggerLongPressReselect();
                });
            }
        } else if (phase == KeyPhase::Up) {
            // Has to be read before cancelLongPress clears it; otherwise the release after a long
            // press would also pause the video or activate a pill.
            const bool fired = m_okLongPressFired;
            cancelLongPress();
            if (!fired) {
                if (isPlaying()) pauseAndShowControls();
                else activateFocusedHudPill();
            }
        }
        return true;
    }

    // 5. Other keys pressed or held.
    if (phase == KeyPhase::Down || phase == KeyPhase::Repeat) return handlePopupClosedPress(key, phase);

    // 6. Other keys released.
    if (back && isPopSuppressed()) return true;
    if (isSeekKey(key)) {
        commitSeek();
        return true;
    }
    // 7. Anything else goes on.
    return false;
}

// The phase is not used, so a held key acts again on each repeat, for example to move the pill
// focus or the subtitle delay.
bool PlayerHudController::handlePopupClosedPress(LogicalKey key, KeyPhase) {
    if (isMediaKey(key)) {
        // With no active subtitle there is nothing to delay, so the media key is passed on.
        if (!m_target.hasActiveSubtitle()) return false;
        nudgeSubtitleOffsetFor(key);
        m_target.showToast(m_target.texts().playerSubtitleDelay() + QStringLiteral(" ") +
                           formatSubtitleOffset(m_target.subtitleOffsetMs() * 1000));
        return true;
    }
    switch (key) {
    case LogicalKey::ArrowUp:
        if (isPlaying() || !m_controlsVisible) {
            m_target.savePlaybackProgress();
            m_target.pause();
            cancelControlsTimer();
            setControlsVisible(true);
            // Pill 1 belongs to the section that defaultHudSection picks, so the focus matches the
            // popup opened next. With only playPause in the row the focus stays on 0 and no popup
            // opens.
            setFocusedPill(hudPillIds().size() > 1 ? 1 : 0);
            openPopupOn(defaultHudSection());
        } else {
            const auto section = sectionForPill(m_focusedPillIndex);
            openPopupOn(section ? section : defaultHudSection());
        }
        return true;
    case LogicalKey::ArrowDown: {
        if (isPlaying()) {
            m_target.savePlaybackProgress();
            m_target.pause();
        }
        cancelControlsTimer();
        setControlsVisible(true);
        const QList<PlayerHudSection> sections = availableSections();
        // Server comes before audio, and without either the key only shows the controls and
        // restarts their timer. The m_popup.open test sends the case without a popup there too, as
        // openOptions would return without doing anything.
        if (sections.contains(PlayerHudSection::server) && m_popup.open) openOptions(PlayerHudSection::server);
        else if (sections.contains(PlayerHudSection::audio) && m_popup.open) openOptions(PlayerHudSection::audio);
        else resetControlsTimer();
        return true;
    }
    case LogicalKey::Escape:
    case LogicalKey::BrowserBack:
        if (!isPopSuppressed()) Q_EMIT popRequested();
        return true;
    // Unlike the two keys above, GoBack emits no popRequested: outside the suppression it is
    // passed on unconsumed.
    case LogicalKey::GoBack: return isPopSuppressed();
    case LogicalKey::ArrowLeft:
    case LogicalKey::ArrowRight:
        // Repeats of the held arrow are swallowed because the periodic timer already moves the
        // target; otherwise the speed would depend on the keyboard's repeat rate.
        if (m_isSeeking && m_seekKey == key) return true;
        // The arrows seek while the video plays or the controls are hidden; once it is paused with
        // the controls up they move the pill focus. That focus stops at both ends: Left on pill 0
        // gives -1, clamped back to 0.
        if (isPlaying() || !m_controlsVisible) {
            if (m_seekKey != key) startContinuousSeek(key);
        } else {
            setFocusedPill(clampPill(m_focusedPillIndex + (key == LogicalKey::ArrowRight ? 1 : -1)));
        }
        return true;
    default: return false;
    }
}

} // namespace tavro::app
