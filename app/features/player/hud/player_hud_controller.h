#pragma once
// The television player's heads-up display: the controls layer with its auto-hide, the row of pills, the
// arrow-key seek, the subtitle delay keys, the OK key's long press and the Back key's pop suppression, and
// the ordered key rules that decide, for every remote or keyboard event (down, repeat, up), what happens
// and whether the key is consumed or passed on to the page stack.
//
// The controller reads and drives the playback session through PlayerHudTarget (the session adapter is
// SessionHudTarget, session_hud_target.h; tests use a fake), and the option popup through
// PlayerHudPopupPort. Time comes from the injected clock and timers, so tests run it on fake time.
//
//   PlayerHudController hud(target, container.clock(), container.timers());
//   hud.setPopup(port);
//   bool consumed = hud.handleKey(LogicalKey::Select, KeyPhase::Down);

#include "core/input/key_map.h"
#include "core/scheduling.h"
#include "features/player/session/player_hud_section.h"
#include "ui/l10n/app_localizations.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app {

// One pill of the pill row, in row order.
enum class TvHudPillId { playPause, subtitles, server, resolution, audio, episodes, nextEpisode };
// "playPause", "subtitles" … (the pills' object names and keys).
QString memberName(TvHudPillId pill);

// What a tap or click on the picture does.
enum class PlayerSurfaceTapAction { togglePlayPause, revealControls };

// The sections the option popup offers for a title, in order: subtitles (not for live streams), server
// (at least 2 sources), resolution (not for live streams), audio (anime, or at least 2 HLS audio
// renditions), episodes (a non-empty episode list).
QList<PlayerHudSection> availableHudSections(const QString &mediaType, int sourceCount, int hlsAudioTrackCount,
                                             int episodeCount);

// What the heads-up display reads of the playback session and asks of it.
class PlayerHudTarget {
public:
    virtual ~PlayerHudTarget() = default;

    virtual QString mediaType() const = 0;
    // Without a controller the video reads as not playing and the times as zero.
    virtual bool hasController() const = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual int sourceCount() const = 0;
    virtual int hlsAudioTrackCount() const = 0;
    virtual int episodeCount() const = 0;
    virtual int currentEpisodeIndex() const = 0;
    virtual bool hasActiveSubtitle() const = 0;
    virtual qint64 subtitleOffsetMs() const = 0;
    // Start-up failed and the error shows (no controller then).
    virtual bool hasError() const = 0;
    virtual ui::AppLocalizations texts() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(qint64 positionMs) = 0;
    virtual void savePlaybackProgress() = 0;
    // Stores the delay and reloads the active track's captions with it.
    virtual void setSubtitleOffset(qint64 offsetMs) = 0;
    // One toast at a time: a new one replaces the shown one and shows for the full time.
    virtual void showToast(const QString &text) = 0;
    virtual void reselectFastestStream(qint64 positionMs, bool wasPlaying) = 0;
    virtual void playNextEpisode() = 0;
    virtual void retryPlayback() = 0;
};

// The option popup as the heads-up display reaches it. Empty members: no popup (it never opens).
struct PlayerHudPopupPort {
    std::function<bool()> isOpen;
    // Opens on an available section; the controller has already cancelled the OK long press, shown the
    // controls and stopped their auto-hide.
    std::function<void(PlayerHudSection)> open;
    // Back pressed while open (back to the language list, or close); pop suppression is already set.
    std::function<void()> handleBack;
    // Any other key pressed or repeated while open (tabs, rows, the rows' actions).
    std::function<void(LogicalKey, KeyPhase)> handleKey;
};

class PlayerHudController : public QObject {
    Q_OBJECT

public:
    static constexpr int kControlsHideMs = 4000;
    static constexpr int kLongPressMs = 700;
    static constexpr int kPopSuppressMs = 350;
    static constexpr qint64 kSubtitleStepMs = 500;
    static constexpr qint64 kSubtitleLimitMs = 30000;
    // The arrow-key seek: the target moves one step at once and then every tick while the key is held;
    // the step grows the longer it is held (10 s, 30 s, 1 min, 2 min).
    static constexpr int kSeekTickMs = 250;
    static constexpr int kSeekTicksPerStep = 8;

    PlayerHudController(PlayerHudTarget &target, Clock &clock, Timers &timers, QObject *parent = nullptr);
    ~PlayerHudController() override;

    void setPopup(PlayerHudPopupPort popup) { m_popup = std::move(popup); }

    // One key event, with the application's key and phase; true when consumed, false when passed on.
    bool handleKey(LogicalKey key, KeyPhase phase);

    // State.
    bool controlsVisible() const { return m_controlsVisible; }
    bool controlsTimerRunning() const { return m_controlsTimer.isActive(); }
    int focusedPillIndex() const { return m_focusedPillIndex; }
    bool popupOpen() const { return m_popup.isOpen && m_popup.isOpen(); }
    bool isPopSuppressed() const;
    // The navigation stack may pop the player (no popup, no pop suppression).
    bool canPop() const { return !popupOpen() && !isPopSuppressed(); }
    bool isSeeking() const { return m_isSeeking; }
    std::optional<LogicalKey> seekKey() const { return m_seekKey; }
    qint64 seekTargetMs() const { return m_seekTargetMs; }
    int seekStepSeconds() const { return m_seekStepSeconds; }
    // "+10s", "-2m": the seek panel's chip.
    QString seekStepText() const;
    bool okKeyDown() const { return m_okKeyDown; }
    bool longPressFired() const { return m_okLongPressFired; }

    QList<TvHudPillId> hudPillIds() const;
    QList<PlayerHudSection> availableSections() const;
    std::optional<PlayerHudSection> sectionForPill(int index) const;
    std::optional<PlayerHudSection> defaultHudSection() const;
    PlayerSurfaceTapAction surfaceTapAction() const;

    // Operations (the page, the popup and the touch-layout player call these too).
    void resetControlsTimer();
    // Plays or pauses (a pause saves the progress and keeps the controls up); while the error shows it
    // retries, so the remote reaches Retry through the first pill.
    void togglePlayPause();
    // Saves the progress, pauses, stops the auto-hide and shows the controls with the first pill focused.
    void pauseAndShowControls();
    void activateHudPill(TvHudPillId pill);
    void activateFocusedHudPill();
    // Sets the focused pill (a click on a pill) and activates it.
    void clickPill(int index);
    // Opens the option popup on `section` (the first available one when it is not available).
    void openOptions(PlayerHudSection section);
    void tapSurface();
    void pointerMoved(QPointF position);
    // Dragging the progress bar stops the auto-hide.
    void progressDragStarted();
    void nudgeSubtitleOffset(int steps);
    // +1 for Media Fast Forward and Next Track, -1 for Rewind and Previous Track; false for other keys.
    bool nudgeSubtitleOffsetFor(LogicalKey key);
    void showToast(const QString &text) { m_target.showToast(text); }
    // Pop suppression for the next 350 ms (set by Back in the popup).
    void suppressPop();
    // The page is closing: every timer stops and nothing acts any more.
    void dispose();

Q_SIGNALS:
    // Any of the state above changed.
    void changed();
    // Escape or Browser Back asked to leave the player (the navigation stack's guard decides).
    void popRequested();

private:
    bool isPlaying() const { return m_target.hasController() && m_target.isPlaying(); }
    int clampPill(int index) const;
    void setControlsVisible(bool visible);
    void setFocusedPill(int index);
    void cancelControlsTimer();
    void cancelLongPress();
    void triggerLongPressReselect();
    void startContinuousSeek(LogicalKey key);
    void seekTick();
    void commitSeek();
    void openPopupOn(std::optional<PlayerHudSection> section);
    bool handlePopupClosedPress(LogicalKey key, KeyPhase phase);

    PlayerHudTarget &m_target;
    Clock &m_clock;
    Timers &m_timers;
    PlayerHudPopupPort m_popup;
    bool m_disposed = false;

    bool m_controlsVisible = true;
    TimerHandle m_controlsTimer;
    int m_focusedPillIndex = 0;
    std::optional<qint64> m_suppressPopUntil;  // monotonic ms
    std::optional<QPointF> m_lastHoverPosition;

    bool m_okKeyDown = false;
    bool m_okLongPressFired = false;
    TimerHandle m_okLongPressTimer;

    bool m_isSeeking = false;
    std::optional<LogicalKey> m_seekKey;
    qint64 m_seekTargetMs = 0;
    TimerHandle m_seekTimer;
    int m_seekStepSeconds = 10;
    // Ticks of the running seek (the mark of the running seek; the step grows with it).
    int m_seekTicks = 0;
};

} // namespace tavro::app
