/*
 * Runs the touch player page over one playback session: getters read the session's state, and
 * gestures and buttons turn into session calls. attach creates the session and comes first, since
 * without one the playback calls do nothing; dismiss ends it. Changes in the session, the settings
 * and the audio mode come back as signals that tell the page to read again. The visibility of the
 * controls, their single auto-hide timer and the sheet's state (section, search text, chosen
 * language) live here. Sheet rows are rebuilt on every read, and the selectable ones carry the
 * action that activateRow runs.
 */
#include "features/mobile/player/mobile_video_player_screen.h"

#include "core/stores/settings_notifier.h"
#include "features/player/hud/player_hud_controller.h"
#include "features/player/session/player_helpers.h"

#include <cmath>

namespace tavro::app {

MobileVideoPlayerScreenModel::MobileVideoPlayerScreenModel(TvVideoPlayerScreen route, QObject *parent)
    : QObject(parent), m_route(std::move(route)) {}

// The timer callback and the session's hook hold a bare this, so both have to be cut off before
// the members are destroyed.
MobileVideoPlayerScreenModel::~MobileVideoPlayerScreenModel() { dismiss(); }

// m_session stays set after dispose, so a later attach returns at once: a dismissed model is not
// started again.
void MobileVideoPlayerScreenModel::dismiss() {
    m_controlsTimer.cancel();
    if (!m_session) return;
    m_session->setHooks({});  // a start-up still finishing outlives this page
    m_session->dispose();
}

// Takes effect once per model; a second call returns at its first line. The hook and the listeners
// are in place before start, so what the session reports while starting already reaches the page.
void MobileVideoPlayerScreenModel::attach(const PlayerSessionServices &services) {
    if (m_session) return;
    m_services = services;
    if (services.container) m_log = services.container->log();
    m_session = TvVideoPlayerScreenState::create(m_route, services, PlayerSessionPolicy::touch());
    TvVideoPlayerScreenState::Hooks hooks;
    // The session asks for this after every successful start.
    hooks.resetControlsTimer = [this] { scheduleControlsAutoHide(); };
    m_session->setHooks(std::move(hooks));
    // The sheet's rows are derived from the session's state, so an open sheet has to be read again
    // too. While it is closed there are no rows and the second signal is spared.
    m_stateWatch = m_session->state().listen([this](const auto &, const auto &) {
        Q_EMIT stateChanged();
        if (m_sheetOpen) Q_EMIT sheetChanged();
    });
    m_valueWatch = m_session->playerValue().listen([this](const auto &, const auto &) { Q_EMIT valueChanged(); });
    // A new surface has not drawn anything yet. The flag is cleared before videoPlayerChanged, so
    // the page does not treat the new player as already showing a picture; noteFirstFrame sets it
    // again.
    m_surfaceWatch = m_session->surface().listen([this](const auto &, const auto &) {
        if (m_pictureShown) {
            m_pictureShown = false;
            Q_EMIT pictureShownChanged();
        }
        Q_EMIT videoPlayerChanged();
    });
    if (services.settings) {
        // captionsEnabled and the highlighted quality row read the settings directly, so a change
        // there has to be announced even when the session's own state stays the same.
        m_settingsWatch = services.settings->states().listen([this](const AppSettings &, const AppSettings &) {
            Q_EMIT stateChanged();
            if (m_sheetOpen) Q_EMIT sheetChanged();
        });
    }
    if (services.animeAudioMode) {
        // Only the sheet's audio rows show this mode, so nothing needs to be read again while the
        // sheet is closed.
        m_audioModeWatch = services.animeAudioMode->listen([this](const QString &, const QString &) {
            if (m_sheetOpen) Q_EMIT sheetChanged();
        });
    }
    m_session->start();
    // loading, videoPlayer and the other getters answered without a session until now; these two
    // signals make the page read them again from the new one.
    Q_EMIT stateChanged();
    Q_EMIT videoPlayerChanged();
}

// Without a session the settings' locale decides, and English when there are no settings either.
ui::AppLocalizations MobileVideoPlayerScreenModel::texts() const {
    if (m_session) return m_session->texts();
    return ui::resolveAppLocalizations(m_services.settings ? m_services.settings->state().localeCode : QStringLiteral("en"));
}

// ------------------------------------------------------------------------------------------ what it shows

QString MobileVideoPlayerScreenModel::subtitle() const {
    if (m_session) {
        // The session's current episode wins over the route's text, so the line follows an episode
        // switch. Season 1, episode 2 named " Pilot " gives "S1E2: Pilot"; a blank name gives just
        // "S1E2".
        if (const auto episode = m_session->currentEpisode()) {
            const QString name = episode->name.trimmed();
            const QString numbers = QStringLiteral("S%1E%2").arg(episode->seasonNumber).arg(episode->episodeNumber);
            return name.isEmpty() ? numbers : numbers + QStringLiteral(": ") + name;
        }
    }
    return m_route.subtitle.value_or(QString());
}

// A page without a session counts as loading, so it does not look idle before attach.
bool MobileVideoPlayerScreenModel::loading() const { return !m_session || m_session->current().isLoading; }
QString MobileVideoPlayerScreenModel::errorMessage() const {
    return m_session ? m_session->current().errorMessage.value_or(QString()) : QString();
}
QString MobileVideoPlayerScreenModel::retryText() const { return texts().playerRetry(); }
QString MobileVideoPlayerScreenModel::toast() const {
    return m_session ? m_session->current().toastMessage.value_or(QString()) : QString();
}
// The pointer is borrowed from the session's surface and is null while there is none. It has to be
// read again after each videoPlayerChanged.
QObject *MobileVideoPlayerScreenModel::videoPlayer() const {
    return m_session ? m_session->surface().value().get() : nullptr;
}
bool MobileVideoPlayerScreenModel::playing() const { return m_session && m_session->playerValue().value().isPlaying; }
qint64 MobileVideoPlayerScreenModel::positionMs() const {
    return m_session ? m_session->playerValue().value().positionMs : 0;
}
qint64 MobileVideoPlayerScreenModel::durationMs() const {
    return m_session ? m_session->playerValue().value().durationMs : 0;
}
QString MobileVideoPlayerScreenModel::positionText() const { return formatDuration(positionMs()); }
QString MobileVideoPlayerScreenModel::durationText() const { return formatDuration(durationMs()); }
QString MobileVideoPlayerScreenModel::caption() const {
    return m_session ? m_session->playerValue().value().caption : QString();
}
// Captions count as enabled when there are no settings to say otherwise.
bool MobileVideoPlayerScreenModel::captionsEnabled() const {
    return !m_services.settings || m_services.settings->state().subtitlesEnabled;
}

// Only the first call after a surface change has an effect; later frames return early. The surface
// listener set up in attach clears the flag again.
void MobileVideoPlayerScreenModel::noteFirstFrame() {
    if (!m_session || m_pictureShown) return;
    m_pictureShown = true;
    Q_EMIT pictureShownChanged();
}

// ------------------------------------------------------------------------------------------ controls

void MobileVideoPlayerScreenModel::setControlsVisible(bool visible) {
    if (m_controlsVisible == visible) return;
    m_controlsVisible = visible;
    Q_EMIT controlsChanged();
}

// Restarts the countdown: the earlier timer is cancelled first, so at most one is pending and the
// latest call decides when the controls go. Without a container there is no timer, and the
// controls stay up.
void MobileVideoPlayerScreenModel::scheduleControlsAutoHide() {
    m_controlsTimer.cancel();
    if (!m_services.container) return;
    m_controlsTimer = m_services.container->timers().singleShot(kControlsAutoHideMs, [this] {
        // The conditions are checked when the timer fires, not when it is set. If playback has
        // been paused in the meantime the controls stay, and nothing rearms the timer until the
        // next call.
        if (m_session && m_session->mounted() && m_controlsVisible && playing()) setControlsVisible(false);
    });
}

// Only a playing video is paused and has its place saved. The controls are shown and the countdown
// stopped in either case, so the bar stays up behind the sheet.
void MobileVideoPlayerScreenModel::pauseAndShowHudBar() {
    if (m_session && m_session->controller() && m_session->controller()->current().isPlaying) {
        m_session->pause();
        m_session->savePlaybackProgress();
    }
    m_controlsTimer.cancel();
    setControlsVisible(true);
}

bool MobileVideoPlayerScreenModel::handleScaleEnd(double velocityX, double velocityY) {
    // The fling counts only with velocityY below kFlingVerticalBelow and a sideways speed of at
    // most kFlingHorizontalMax in either direction. Written as negated comparisons, the test also
    // rejects NaN velocities.
    if (!(velocityY < kFlingVerticalBelow) || !(std::abs(velocityX) <= kFlingHorizontalMax)) return false;
    // Without any section there is nothing to open, and the video is not paused either.
    if (!hasSheet() || m_sheetOpen) return false;
    pauseAndShowHudBar();
    showUnifiedHudSheet(PlayerHudSection::subtitles);
    return m_sheetOpen;
}

// Toggles the controls. Hiding them also drops the countdown; showing them starts a new one. An
// open sheet ignores the tap.
void MobileVideoPlayerScreenModel::tap() {
    if (m_sheetOpen) return;
    if (m_controlsVisible) {
        m_controlsTimer.cancel();
        setControlsVisible(false);
    } else {
        setControlsVisible(true);
        scheduleControlsAutoHide();
    }
}

bool MobileVideoPlayerScreenModel::doubleTap(double fraction) {
    if (m_sheetOpen || !canSeek() || !m_session || !m_session->controller()) return false;
    if (fraction < 1.0 / 3.0) seekBy(-kSeekStepMs);
    else if (fraction > 2.0 / 3.0) seekBy(kSeekStepMs);
    else return false;
    return true;
}

// Branches on the controller's current value. Without a controller the press is dropped, not
// remembered for later.
void MobileVideoPlayerScreenModel::togglePlayPause() {
    if (!m_session || !m_session->controller()) return;
    if (m_session->controller()->current().isPlaying) {
        // A pause keeps the place for next time, and the controls stay up while paused.
        m_session->savePlaybackProgress();
        m_session->pause();
        m_controlsTimer.cancel();
        setControlsVisible(true);
    } else {
        m_session->play();
        scheduleControlsAutoHide();
    }
}

void MobileVideoPlayerScreenModel::seekBy(qint64 deltaMs) { seekTo(positionMs() + deltaMs); }

// Keeps the target between 0 and the duration: in a video of 60000 ms, 65000 becomes 60000 and
// -3000 becomes 0. While the duration is still 0 only the lower bound applies, as otherwise each
// seek would land at the start.
void MobileVideoPlayerScreenModel::seekTo(qint64 target) {
    if (!canSeek() || !m_session || !m_session->controller()) return;
    if (durationMs() > 0) target = std::min(target, durationMs());
    m_session->seekTo(std::max<qint64>(0, target));
    // A seek counts as use of the controls, so a visible bar gets its full time again. A hidden
    // bar stays hidden, as after a double tap on the bare picture.
    if (m_controlsVisible) scheduleControlsAutoHide();
}

void MobileVideoPlayerScreenModel::retry() {
    if (m_session) m_session->retryPlayback();
}

// ------------------------------------------------------------------------------------------ the sheet

QList<PlayerHudSection> MobileVideoPlayerScreenModel::availableHudSections() const {
    // The television popup's rule, over what this page's session offers now.
    const int sources = m_session ? int(m_session->sources().size()) : int(m_route.sources.value_or(QList<PlaybackSource>{}).size());
    // Audio renditions are known only to a session, so the count is 0 before attach. Sources
    // differ: the route's own list stands in for them until the session has one.
    const int renditions = m_session ? int(m_session->current().audioTracks.size()) : 0;
    const int episodes = m_route.episodes ? int(m_route.episodes->size()) : 0;
    // The app:: prefix is needed: inside the class the plain name finds this member function,
    // which hides the free one.
    return app::availableHudSections(m_route.mediaType, sources, renditions, episodes);
}

QStringList MobileVideoPlayerScreenModel::sheetSectionNames() const {
    QStringList names;
    for (PlayerHudSection section : availableHudSections()) names.append(playerHudSectionName(section));
    return names;
}

// Walks the same list as sheetSectionNames, so entry i here labels the section at entry i there.
// Filtering or reordering one of them alone would put labels on the wrong tabs.
QStringList MobileVideoPlayerScreenModel::sheetSectionLabels() const {
    QStringList labels;
    for (PlayerHudSection section : availableHudSections()) labels.append(sectionLabel(section));
    return labels;
}

QString MobileVideoPlayerScreenModel::sheetSectionName() const {
    return m_sheetOpen ? playerHudSectionName(m_section) : QString();
}

QString MobileVideoPlayerScreenModel::sectionLabel(PlayerHudSection section) const {
    const ui::AppLocalizations t = texts();
    // There is no default branch, so a compiler that checks enum switches can point out a section
    // that has no label.
    switch (section) {
    case PlayerHudSection::subtitles: return t.playerHudSubtitles();
    case PlayerHudSection::server: return t.touchPlayerTabServers();
    case PlayerHudSection::resolution: return t.playerHudQuality();
    case PlayerHudSection::audio: return t.playerHudAudio();
    case PlayerHudSection::episodes: return t.touchPlayerTabEpisodes();
    }
    return {};
}

// An unknown name falls back to subtitles. The overload below then checks whether that section is
// on offer at all.
void MobileVideoPlayerScreenModel::showUnifiedHudSheet(const QString &initialSection) {
    showUnifiedHudSheet(playerHudSectionFromName(initialSection).value_or(PlayerHudSection::subtitles));
}

void MobileVideoPlayerScreenModel::showUnifiedHudSheet(PlayerHudSection initialSection) {
    const QList<PlayerHudSection> sections = availableHudSections();
    // With no sections, or with the sheet already open, this returns before the pause, so a
    // refused call leaves playback alone.
    if (sections.isEmpty() || m_sheetOpen) return;
    pauseAndShowHudBar();
    // A section that is not on offer gives way to the first one that is; sections is not empty
    // here, so first() is valid.
    m_section = sections.contains(initialSection) ? initialSection : sections.first();
    // The sheet starts afresh every time it opens.
    m_searchQuery.clear();
    m_selectedLanguage.reset();
    m_sheetOpen = true;
    Q_EMIT sheetChanged();
}

// Ignores unknown names and sections not on offer now, so m_section does not move to a tab the
// page does not list. Dropping the chosen language means the subtitles tab begins at its language
// list again.
void MobileVideoPlayerScreenModel::selectSheetSection(const QString &name) {
    const auto section = playerHudSectionFromName(name);
    if (!m_sheetOpen || !section || !availableHudSections().contains(*section)) return;
    m_section = *section;
    m_selectedLanguage.reset();  // the search query stays
    Q_EMIT sheetChanged();
}

void MobileVideoPlayerScreenModel::setSearchQuery(const QString &query) {
    if (m_searchQuery == query) return;
    m_searchQuery = query;
    Q_EMIT sheetChanged();
}

void MobileVideoPlayerScreenModel::closeSheet() { finishSheet(false); }

// The one way the sheet closes. Only the subtitle choices pass true for resume, to continue the
// video that opening the sheet paused; closeSheet and the other rows pass false.
void MobileVideoPlayerScreenModel::finishSheet(bool resume) {
    if (!m_sheetOpen) return;
    // Cleared before the signal, so a page that reads the rows in response already gets an empty
    // list. The early return above makes a second close harmless to playback and timer.
    m_sheetOpen = false;
    m_searchQuery.clear();
    m_selectedLanguage.reset();
    Q_EMIT sheetChanged();
    if (resume && m_session && m_session->controller()) m_session->play();
    scheduleControlsAutoHide();
}

// The rows are built anew and searched by key, so the action matches the state at the moment of
// the press, not the state when the page last drew. A key that has vanished, or a divider, which
// has no action, returns false.
bool MobileVideoPlayerScreenModel::activateRow(const QString &key) {
    if (!m_sheetOpen) return false;
    for (const MobileHudRow &row : sheetRows()) {
        if (row.key != key || !row.action) continue;
        // The action may close the sheet and restart playback; it runs on its own copy.
        const std::function<void()> action = row.action;
        action();
        return true;
    }
    return false;
}

// The search field belongs to the language list; once a language is chosen the rows are its
// tracks, and the field goes away.
bool MobileVideoPlayerScreenModel::showsSearch() const {
    return m_sheetOpen && m_section == PlayerHudSection::subtitles && !m_selectedLanguage;
}

// The delay controls share the language list with the search field and need a selected subtitle to
// act on.
bool MobileVideoPlayerScreenModel::showsDelay() const {
    return showsSearch() && m_session && m_session->current().selectedSubtitle.has_value();
}

QString MobileVideoPlayerScreenModel::subtitleOffsetText() const {
    return formatSubtitleOffset((m_session ? m_session->current().subtitleOffsetMs : 0) * 1000);
}

bool MobileVideoPlayerScreenModel::canResetDelay() const { return m_session && m_session->current().subtitleOffsetMs != 0; }

// One step is 500 ms and the sign gives the direction: from 1000 ms, -3 steps ask for -500 ms. The
// multiplication is done in 64 bits.
void MobileVideoPlayerScreenModel::nudgeSubtitleOffset(int steps) {
    if (!m_session || steps == 0) return;
    // The session clamps the delay to ±30 s.
    m_session->setSubtitleOffset(m_session->current().subtitleOffsetMs + qint64(steps) * 500);
}

// Expressed as a nudge in the opposite direction: 1500 ms gives -3 steps and so ends at 0.
void MobileVideoPlayerScreenModel::resetSubtitleDelay() {
    if (!canResetDelay()) return;
    // Whole steps back toward zero (integer division truncates toward zero).
    nudgeSubtitleOffset(int(-(m_session->current().subtitleOffsetMs / 500)));
}

QList<MobileHudRow> MobileVideoPlayerScreenModel::sheetRows() const {
    QList<MobileHudRow> rows;
    // The row builders below use m_session without checking it, so this guard has to stay in front
    // of them.
    if (!m_sheetOpen || !m_session) return rows;
    switch (m_section) {
    case PlayerHudSection::subtitles: subtitleRows(rows); break;
    case PlayerHudSection::server: serverRows(rows); break;
    case PlayerHudSection::resolution: resolutionRows(rows); break;
    case PlayerHudSection::audio: audioRows(rows); break;
    case PlayerHudSection::episodes: episodeRows(rows); break;
    }
    return rows;
}

QVariantList MobileVideoPlayerScreenModel::sheetRowList() const {
    // Indexed by the numeric value of MobileHudRow::Kind. The names must stay in the order of that
    // enum, and a new kind needs its entry here, or the index runs past the end.
    static constexpr const char *kKinds[] = {"option", "language", "allLanguages", "episode", "divider"};
    QVariantList list;
    for (const MobileHudRow &row : sheetRows()) {
        list.append(QVariantMap{{QStringLiteral("kind"), QLatin1String(kKinds[int(row.kind)])},
                                {QStringLiteral("key"), row.key},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("detail"), row.detail},
                                {QStringLiteral("highlighted"), row.highlighted},
                                {QStringLiteral("number"), row.number}});
    }
    return list;
}

namespace {

// n only keeps the keys distinct among the dividers of one list. The row has no action, so
// activateRow passes over it.
MobileHudRow divider(int n) {
    MobileHudRow row;
    row.kind = MobileHudRow::Kind::divider;
    row.key = QStringLiteral("divider_%1").arg(n);
    return row;
}

} // namespace

// Builds one of two lists: the tracks of the chosen language under a way back, or "off" followed
// by the languages with their track counts.
void MobileVideoPlayerScreenModel::subtitleRows(QList<MobileHudRow> &rows) const {
    const ui::AppLocalizations t = texts();
    const PlayerSessionState &state = m_session->current();
    const std::optional<SubtitleTrack> &selected = state.selectedSubtitle;
    const auto groups = VidaruSubtitleService::groupByDisplayLanguage(state.subtitleTracks);
    // The rows come from a const getter, but their actions change the model. self is a bare
    // pointer, so an action must not be kept and run after the model is gone.
    auto *self = const_cast<MobileVideoPlayerScreenModel *>(this);
    // Held weakly, so a list of rows does not keep the session alive. If the session is gone when
    // an action runs, that part is skipped and the sheet still closes.
    std::weak_ptr<TvVideoPlayerScreenState> weak = m_session;

    if (m_selectedLanguage) {
        MobileHudRow back;
        back.kind = MobileHudRow::Kind::allLanguages;
        back.key = QStringLiteral("mobile_hud_subtitle_all_languages");
        back.title = t.playerPickerAllLanguages();
        // Only the language is reset. The search text is kept, so the user comes back to the same
        // filtered list.
        back.action = [self] {
            self->m_selectedLanguage.reset();
            Q_EMIT self->sheetChanged();
        };
        rows.append(back);
        rows.append(divider(0));
        for (const auto &[language, tracks] : groups) {
            // If the chosen language is no longer among the groups, no track is added and only the
            // way back and the divider remain.
            if (language != *m_selectedLanguage) continue;
            for (int i = 0; i < tracks.size(); ++i) {
                const SubtitleTrack &track = tracks.at(i);
                MobileHudRow row;
                row.key = QStringLiteral("mobile_hud_subtitle_track_%1").arg(i);
                row.title = subtitleLanguageDisplay(track.label);
                // Either a matching id or a matching url marks the row as the selected track.
                row.highlighted = selected && (selected->id == track.id || selected->url == track.url);
                // The track is captured by value because groups is local to this call and is gone
                // by the time the row is pressed.
                row.action = [self, weak, track] {
                    if (auto session = weak.lock()) fireAndForget(session->applySubtitleTrack(track, true), self->m_log,
                                                                  QStringLiteral("[PLAYER] subtitle track"));
                    self->finishSheet(true);
                };
                rows.append(row);
            }
        }
        return;
    }

    // Added before the filter is applied, so subtitles can be turned off whatever the search text
    // is.
    MobileHudRow off;
    off.key = QStringLiteral("mobile_hud_subtitle_off");
    off.title = t.playerPickerOff();
    off.highlighted = !selected;
    off.action = [self, weak] {
        if (auto session = weak.lock())
            fireAndForget(session->applySubtitleTrack(std::nullopt, true), self->m_log, QStringLiteral("[PLAYER] subtitles off"));
        self->finishSheet(true);
    };
    rows.append(off);
    // The selected track's language is turned into its display name first, since the groups are
    // compared by that name.
    const QString selectedLanguage = selected ? VidaruSubtitleService::formatLanguageName(selected->language) : QString();
    const bool showAll = m_searchQuery.trimmed().isEmpty();
    const QString query = m_searchQuery.toLower();
    for (const auto &[language, tracks] : groups) {
        // A case-insensitive match anywhere in the name: "ger" keeps "German". A blank query keeps
        // every language.
        if (!showAll && !language.toLower().contains(query)) continue;
        MobileHudRow row;
        row.kind = MobileHudRow::Kind::language;
        row.key = QStringLiteral("mobile_hud_subtitle_language_") + language;
        row.title = subtitleLanguageDisplay(language) + QStringLiteral(" (") + QString::number(tracks.size()) + QLatin1Char(')');
        row.highlighted = selected && selectedLanguage == language;
        // A plain copy for the lambda: before C++20 a structured binding cannot be captured.
        const QString chosen = language;
        row.action = [self, chosen] {
            self->m_selectedLanguage = chosen;
            Q_EMIT self->sheetChanged();
        };
        rows.append(row);
    }
}

void MobileVideoPlayerScreenModel::reselectFastestStream() {
    if (!m_session) return;
    const auto controller = m_session->controller();
    // No controller counts as playing; a sports stream restarts live.
    const bool wasPlaying = !controller || controller->current().isPlaying;
    // The position is carried over only where seeking is possible and a controller exists;
    // otherwise the new stream is asked to start at 0.
    const qint64 start = canSeek() && controller ? controller->current().positionMs : 0;
    fireAndForget(m_session->reselectFastestStream(start, wasPlaying), m_log, QStringLiteral("[PLAYER] re-selection"));
}

void MobileVideoPlayerScreenModel::serverRows(QList<MobileHudRow> &rows) const {
    const ui::AppLocalizations t = texts();
    auto *self = const_cast<MobileVideoPlayerScreenModel *>(this);
    std::weak_ptr<TvVideoPlayerScreenState> weak = m_session;
    // The automatic choice is offered only for media types that map to a category; the others list
    // just their sources.
    if (mediaCategoryFor(m_route.mediaType)) {
        MobileHudRow autoRow;
        autoRow.key = QStringLiteral("mobile_hud_server_auto");
        autoRow.title = t.playerPickerAuto();
        autoRow.detail = t.playerPickerFastest();
        autoRow.action = [self] {
            self->finishSheet(false);
            self->reselectFastestStream();
        };
        rows.append(autoRow);
    }
    const QList<PlaybackSource> &sources = m_session->sources();
    const int current = m_session->current().currentSourceIndex;
    // The index is both the row's key and the argument to switchSource, so the rows have to follow
    // the order of the session's sources without skipping one.
    for (int i = 0; i < sources.size(); ++i) {
        MobileHudRow row;
        row.key = QStringLiteral("mobile_hud_server_%1").arg(i);
        row.title = sourceDisplayLabel(t, sources.at(i));
        row.highlighted = i == current;
        row.action = [self, weak, i] {
            self->finishSheet(false);
            if (auto session = weak.lock()) session->switchSource(i);  // the current source changes nothing
        };
        rows.append(row);
    }
}

void MobileVideoPlayerScreenModel::resolutionRows(QList<MobileHudRow> &rows) const {
    auto *self = const_cast<MobileVideoPlayerScreenModel *>(this);
    std::weak_ptr<TvVideoPlayerScreenState> weak = m_session;
    // The mark shows the preferred height from the settings, not the height of the running stream.
    // Without settings the value is 0, and only an entry equal to 0 would be marked.
    const int preferred = m_services.settings ? m_services.settings->state().preferredResolution : 0;
    for (int height : kQualityHeights) {
        MobileHudRow row;
        row.key = QStringLiteral("mobile_hud_resolution_%1").arg(height);
        row.title = resolutionLabel(height);
        row.highlighted = height == preferred;
        row.action = [self, weak, height] {
            self->finishSheet(false);
            if (auto session = weak.lock())
                fireAndForget(session->switchResolution(height), self->m_log, QStringLiteral("[PLAYER] quality"));
        };
        rows.append(row);
    }
}

// Up to two groups: the sub and dub choice for anime, then the stream's own renditions. Anime with
// 3 renditions gives 2 + 1 divider + 3 = 6 rows; with a single rendition it gives 2.
void MobileVideoPlayerScreenModel::audioRows(QList<MobileHudRow> &rows) const {
    const ui::AppLocalizations t = texts();
    auto *self = const_cast<MobileVideoPlayerScreenModel *>(this);
    std::weak_ptr<TvVideoPlayerScreenState> weak = m_session;
    const PlayerSessionState &state = m_session->current();
    if (m_route.mediaType == QLatin1String("anime")) {
        // Anything but "dub", including a missing mode, counts as sub, so exactly one of the two
        // rows is marked.
        const bool dub = m_services.animeAudioMode && m_services.animeAudioMode->value() == QLatin1String("dub");
        for (const bool forDub : {false, true}) {
            MobileHudRow row;
            row.key = forDub ? QStringLiteral("mobile_hud_audio_dub") : QStringLiteral("mobile_hud_audio_sub");
            row.title = forDub ? t.playerHudDub() : t.playerHudSub();
            row.highlighted = forDub == dub;
            const QString mode = forDub ? QStringLiteral("dub") : QStringLiteral("sub");
            row.action = [self, weak, mode] {
                self->finishSheet(false);
                if (auto session = weak.lock()) session->switchAnimeAudioMode(mode);  // restarts also when unchanged
            };
            rows.append(row);
        }
        // The divider is added only when renditions follow, under the same limit as the return
        // below; the two conditions have to change together.
        if (state.audioTracks.size() >= 2) rows.append(divider(0));
    }
    // A single rendition leaves nothing to choose, so it is not listed.
    if (state.audioTracks.size() < 2) return;
    for (int i = 0; i < state.audioTracks.size(); ++i) {
        const HlsAudioTrack &track = state.audioTracks.at(i);
        MobileHudRow row;
        row.key = QStringLiteral("mobile_hud_audio_track_%1").arg(i);
        row.title = track.displayLabel();
        row.detail = track.language.toUpper();
        row.highlighted = i == state.selectedAudioTrackIndex;
        row.action = [self, weak, i] {
            self->finishSheet(false);
            if (auto session = weak.lock())
                fireAndForget(session->switchHlsAudioTrack(i), self->m_log, QStringLiteral("[PLAYER] audio rendition"));
        };
        rows.append(row);
    }
}

void MobileVideoPlayerScreenModel::episodeRows(QList<MobileHudRow> &rows) const {
    if (!m_route.episodes) return;
    const ui::AppLocalizations t = texts();
    auto *self = const_cast<MobileVideoPlayerScreenModel *>(this);
    std::weak_ptr<TvVideoPlayerScreenState> weak = m_session;
    const int current = m_session->current().currentEpisodeIndex;
    const QList<TvEpisode> &episodes = *m_route.episodes;
    for (int i = 0; i < episodes.size(); ++i) {
        // A divider goes before each episode except the first, so 3 episodes give 5 rows, with
        // dividers 1 and 2 between them.
        if (i > 0) rows.append(divider(i));
        const TvEpisode &episode = episodes.at(i);
        MobileHudRow row;
        row.kind = MobileHudRow::Kind::episode;
        row.key = QStringLiteral("mobile_hud_episode_%1").arg(i);
        // A blank name is replaced by the localized label built from the episode's own number, not
        // from its place in the list.
        row.title = episode.name.trimmed().isEmpty() ? t.playerPickerEpisode(episode.episodeNumber) : episode.name;
        row.detail = episode.overview;
        row.number = episode.episodeNumber;
        row.highlighted = i == current;
        // The action passes the list index, as does the comparison with currentEpisodeIndex;
        // episodeNumber is for display and need not match it.
        row.action = [self, weak, i] {
            self->finishSheet(false);
            if (auto session = weak.lock()) session->switchEpisode(i);  // the current episode changes nothing
        };
        rows.append(row);
    }
}

} // namespace tavro::app
