/*
 * Connects the player page to a playback session, its HUD and its options popup. attach() creates
 * these parts, subscribes to their changes and starts the session; before that, the getters answer
 * from the route or with neutral defaults. Changes in the session, the settings or the audio mode
 * arrive through the watches, which rebuild the pills where needed and emit the signals the page
 * listens to. Input takes the opposite way: keys, clicks and drags go to the HUD, while retries
 * and direct seeks go to the session.
 */
#include "features/player/player_screen_model.h"

#include "content/subtitle_service.h"
#include "core/navigation/navigator.h"
#include "core/stores/settings_notifier.h"
#include "features/player/hud/session_hud_target.h"
#include "features/player/session/player_helpers.h"

#include <QVariantMap>

namespace tavro::app {

namespace {

// The Material icon of each pill.
QString pillIcon(TvHudPillId pill) {
    // There is no default case, so compilers can warn when a new pill has no icon.
    switch (pill) {
    case TvHudPillId::playPause: return QStringLiteral("play_arrow");
    case TvHudPillId::subtitles: return QStringLiteral("closed_caption");
    case TvHudPillId::server: return QStringLiteral("dns");
    case TvHudPillId::resolution: return QStringLiteral("high_quality");
    case TvHudPillId::audio: return QStringLiteral("audiotrack");
    case TvHudPillId::episodes: return QStringLiteral("video_library");
    case TvHudPillId::nextEpisode: return QStringLiteral("skip_next");
    }
    return {};
}

} // namespace

TvVideoPlayerScreenModel::TvVideoPlayerScreenModel(TvVideoPlayerScreen route, PlayerSessionPolicy policy,
                                                   QObject *parent)
    : QObject(parent), m_route(std::move(route)), m_policy(policy) {}

TvVideoPlayerScreenModel::~TvVideoPlayerScreenModel() { dismiss(); }

// The HUD is shut down first because it acts on the session. The session pointer is kept, so a
// later attach() does nothing and the getters can still read the last state.
void TvVideoPlayerScreenModel::dismiss() {
    if (m_hud) m_hud->dispose();
    if (!m_session) return;
    // The hooks capture this model, and a start-up that finishes later would otherwise call into a
    // destroyed object.
    m_session->setHooks({});  // a start-up still finishing outlives this page
    m_session->dispose();
}

void TvVideoPlayerScreenModel::attach(const PlayerSessionServices &services) {
    // A model gets one session for its whole life; further calls are ignored.
    if (m_session) return;
    m_settings = services.settings;
    m_container = services.container;
    m_animeAudioMode = services.animeAudioMode;
    if (services.container) m_log = services.container->log();
    // The order of creation matters: the HUD target needs the session and the log, the HUD needs
    // its target, and the popup link needs both the HUD and the popup model.
    m_session = TvVideoPlayerScreenState::create(m_route, services, m_policy);
    m_hudTarget = std::make_unique<SessionHudTarget>(m_session, m_log);
    m_hud = std::make_unique<PlayerHudController>(*m_hudTarget, services.container->clock(),
                                                  services.container->timers());
    connect(m_hud.get(), &PlayerHudController::changed, this, &TvVideoPlayerScreenModel::hudChanged);
    connect(m_hud.get(), &PlayerHudController::popRequested, this, [this] {
        if (m_container) m_container->navigator().maybePop();
    });
    m_options = std::make_unique<TvPlayerOptionPopupModel>(makeSessionOptionHost(m_session, services));
    linkPopupToHud(*m_hud, *m_options, [this] { Q_EMIT focusRequested(); });
    Q_EMIT optionsChanged();
    TvVideoPlayerScreenState::Hooks hooks;
    hooks.focus = [this] { Q_EMIT focusRequested(); };
    hooks.resetControlsTimer = [this] { m_hud->resetControlsTimer(); };
    m_session->setHooks(std::move(hooks));
    // The hooks and watches are all in place before start() below, so changes made during the
    // start are not missed.
    m_stateWatch = m_session->state().listen([this](const auto &, const auto &) {
        refreshPills();
        Q_EMIT stateChanged();
        Q_EMIT hudChanged();
    });
    m_valueWatch = m_session->playerValue().listen([this](const auto &, const auto &) {
        Q_EMIT valueChanged();
        Q_EMIT hudChanged();
    });
    m_surfaceWatch = m_session->surface().listen([this](const auto &, const auto &) {
        // A new surface has not drawn anything yet. Clearing the flag hides the old picture's
        // state and lets noteFirstFrame() report again for the new surface.
        if (m_pictureShown) {
            m_pictureShown = false;
            Q_EMIT pictureShownChanged();
        }
        Q_EMIT videoPlayerChanged();
    });
    if (m_settings) {
        // The resolution pill and captionsEnabled() read the settings directly, so a change there
        // has to be announced even though the session state stays the same.
        m_settingsWatch = m_settings->states().listen([this](const AppSettings &, const AppSettings &) {
            refreshPills();
            Q_EMIT stateChanged();
        });
    }
    if (m_animeAudioMode) {
        m_audioModeWatch = m_animeAudioMode->listen([this](const QString &, const QString &) { refreshPills(); });
    }
    refreshPills();
    m_session->start();
    // Announced once by hand, because the getters have just switched from their defaults to the
    // session's values.
    Q_EMIT stateChanged();
    Q_EMIT videoPlayerChanged();
    Q_EMIT hudChanged();
}

void TvVideoPlayerScreenModel::popRefused() {
    // Back while the popup is open and no suppression holds goes to the popup's own Back.
    if (m_hud && m_hud->popupOpen() && !m_hud->isPopSuppressed()) m_hud->handleKey(LogicalKey::GoBack, KeyPhase::Down);
}

QString TvVideoPlayerScreenModel::displayTitle() const {
    // Title "Show" with season 1, episode 2 named "Pilot" gives "Show • S1E2: Pilot". Without a
    // current episode the route's own subtitle is not added.
    if (m_session && m_session->currentEpisode()) return m_route.title + QStringLiteral(" \u2022 ") + subtitle();
    return m_route.title;
}

int TvVideoPlayerScreenModel::focusedPillIndex() const {
    if (!m_hud) return 0;
    // The HUD's index can lie beyond the list built last. The inner max keeps the upper bound at 0
    // for an empty list, since clamp needs a lower bound no greater than the upper one.
    return std::clamp(m_hud->focusedPillIndex(), 0, std::max(0, int(m_pills.size()) - 1));
}

QString TvVideoPlayerScreenModel::seekTargetText() const {
    return m_hud ? formatDuration(m_hud->seekTargetMs()) : formatDuration(0);
}

QString TvVideoPlayerScreenModel::elapsedText() const {
    return seeking() ? seekTargetText() : positionText();
}

double TvVideoPlayerScreenModel::progress() const {
    const qint64 duration = durationMs();
    if (duration <= 0) return 0.0;
    const qint64 at = seeking() ? m_hud->seekTargetMs() : positionMs();
    return std::clamp(double(at) / double(duration), 0.0, 1.0);
}

// Needs a session. buildPills() ensures this by returning early without a HUD, which attach()
// creates only after the session.
QString TvVideoPlayerScreenModel::pillLabel(TvHudPillId pill) const {
    const ui::AppLocalizations texts = m_session->texts();
    const PlayerSessionState &state = m_session->current();
    switch (pill) {
    case TvHudPillId::playPause: return texts.playerHudPlay();
    case TvHudPillId::subtitles:
        if (!state.selectedSubtitle) return texts.playerHudSubtitles();
        return subtitleLanguageDisplay(VidaruSubtitleService::formatLanguageName(state.selectedSubtitle->language));
    case TvHudPillId::server: {
        const QList<PlaybackSource> &sources = m_session->sources();
        const int index = state.currentSourceIndex;
        // The index comes from the session state and the list from the session, so it is checked
        // before use. An empty list or an index outside it shows the prompt to select a source.
        if (sources.isEmpty() || index < 0 || index >= sources.size()) return texts.playerHudSelectSource();
        const QString label = sourceDisplayLabel(texts, sources.at(index));
        return live() ? texts.playerHudServerPrefix(label) : texts.playerHudSourcePrefix(label);
    }
    case TvHudPillId::resolution: {
        const int height = m_settings ? m_settings->state().preferredResolution : AppSettings().preferredResolution;
        return QString::number(height) + QStringLiteral("p");
    }
    case TvHudPillId::audio: {
        // Anime shows the dub or sub mode instead of a track name. A missing mode, or any value
        // other than "dub", reads as sub.
        if (m_route.mediaType == QLatin1String("anime")) {
            const bool dub = m_animeAudioMode && m_animeAudioMode->value() == QLatin1String("dub");
            return texts.playerHudAudioPrefix() + QStringLiteral(" ") + (dub ? texts.playerHudDub() : texts.playerHudSub());
        }
        const QList<HlsAudioTrack> &tracks = state.audioTracks;
        if (tracks.isEmpty()) return texts.playerHudAudioPrefix();
        // An index outside the list is pulled to its nearest end: index 5 with two tracks shows
        // the second.
        const int index = std::clamp(state.selectedAudioTrackIndex, 0, int(tracks.size()) - 1);
        return texts.playerHudAudioPrefix() + QStringLiteral(" ") + tracks.at(index).displayLabel();
    }
    case TvHudPillId::episodes:
        return texts.playerHudEpisodes(m_route.episodes ? int(m_route.episodes->size()) : 0);
    case TvHudPillId::nextEpisode: return texts.playerHudNextEpisode();
    }
    return {};
}

QVariantList TvVideoPlayerScreenModel::buildPills() const {
    QVariantList pills;
    if (!m_hud) return pills;
    for (TvHudPillId pill : m_hud->hudPillIds()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), memberName(pill));
        entry.insert(QStringLiteral("label"), pillLabel(pill));
        entry.insert(QStringLiteral("icon"), pillIcon(pill));
        entry.insert(QStringLiteral("mono"), pill == TvHudPillId::resolution);
        pills.append(entry);
    }
    return pills;
}

// Called on each state, settings and audio mode change, so an unchanged list is dropped here to
// spare the page a rebuild. The new list is stored before the signals, because their receivers
// read it back. hudChanged goes out as well since focusedPillIndex() depends on the number of
// pills.
void TvVideoPlayerScreenModel::refreshPills() {
    QVariantList next = buildPills();
    if (next == m_pills) return;
    m_pills = std::move(next);
    Q_EMIT pillsChanged();
    Q_EMIT hudChanged();
}

QString TvVideoPlayerScreenModel::subtitle() const {
    if (m_session) {
        if (const auto episode = m_session->currentEpisode()) {
            const QString name = episode->name.trimmed();
            const QString numbers = QStringLiteral("S%1E%2").arg(episode->seasonNumber).arg(episode->episodeNumber);
            // A name that only repeats the number is left out, whatever its case: "Episode 4" for
            // season 1, episode 4 gives just "S1E4", while "Pilot" gives "S1E4: Pilot".
            if (!name.isEmpty() && name.toLower() != QStringLiteral("episode %1").arg(episode->episodeNumber))
                return numbers + QStringLiteral(": ") + name;
            return numbers;
        }
    }
    return m_route.subtitle.value_or(QString());
}

QStringList TvVideoPlayerScreenModel::servers() const {
    QStringList labels;
    if (m_session) {
        const ui::AppLocalizations texts = m_session->texts();
        for (const PlaybackSource &source : m_session->sources()) labels.append(sourceDisplayLabel(texts, source));
    } else if (m_route.sources) {
        for (const PlaybackSource &source : *m_route.sources) labels.append(source.label);
    }
    return labels;
}

int TvVideoPlayerScreenModel::currentServer() const { return m_session ? m_session->current().currentSourceIndex : 0; }
// Counts as loading until attach() has run, so the page does not look idle before playback is set
// up.
bool TvVideoPlayerScreenModel::loading() const { return !m_session || m_session->current().isLoading; }
QString TvVideoPlayerScreenModel::errorMessage() const {
    return m_session ? m_session->current().errorMessage.value_or(QString()) : QString();
}
QString TvVideoPlayerScreenModel::toast() const {
    return m_session ? m_session->current().toastMessage.value_or(QString()) : QString();
}
QObject *TvVideoPlayerScreenModel::videoPlayer() const {
    return m_session ? m_session->surface().value().get() : nullptr;
}
bool TvVideoPlayerScreenModel::playing() const { return m_session && m_session->playerValue().value().isPlaying; }
qint64 TvVideoPlayerScreenModel::positionMs() const { return m_session ? m_session->playerValue().value().positionMs : 0; }
qint64 TvVideoPlayerScreenModel::durationMs() const { return m_session ? m_session->playerValue().value().durationMs : 0; }
QString TvVideoPlayerScreenModel::positionText() const { return formatDuration(positionMs()); }
QString TvVideoPlayerScreenModel::durationText() const { return formatDuration(durationMs()); }
QString TvVideoPlayerScreenModel::caption() const { return m_session ? m_session->playerValue().value().caption : QString(); }
// Without settings, captions count as switched on.
bool TvVideoPlayerScreenModel::captionsEnabled() const { return !m_settings || m_settings->state().subtitlesEnabled; }

// Only the first report for a surface counts; repeated ones return early until the surface watch
// in attach() clears the flag.
void TvVideoPlayerScreenModel::noteFirstFrame() {
    if (!m_session || m_pictureShown) return;
    m_pictureShown = true;
    const PlayerSessionState &state = m_session->current();
    const QList<PlaybackSource> &sources = m_session->sources();
    const int index = state.currentSourceIndex;
    m_log.debug(QStringLiteral("[PLAYER] first frame source=%1 position=%2")
                    .arg(index >= 0 && index < sources.size() ? sources[index].id : QStringLiteral("none"))
                    .arg(positionMs()));
    Q_EMIT pictureShownChanged();
}

void TvVideoPlayerScreenModel::retry() {
    if (m_session) m_session->retryPlayback();
}

void TvVideoPlayerScreenModel::togglePlayPause() {
    if (m_hud) m_hud->togglePlayPause();
}

void TvVideoPlayerScreenModel::tapSurface() {
    if (m_hud) m_hud->tapSurface();
}

void TvVideoPlayerScreenModel::pointerMoved(qreal x, qreal y) {
    if (m_hud) m_hud->pointerMoved(QPointF(x, y));
}

void TvVideoPlayerScreenModel::clickPill(int index) {
    if (m_hud) m_hud->clickPill(index);
}

void TvVideoPlayerScreenModel::progressDragStarted() {
    if (m_hud) m_hud->progressDragStarted();
}

void TvVideoPlayerScreenModel::seekToFraction(double fraction) {
    if (!m_session || !m_session->controller() || live()) return;
    const qint64 duration = durationMs();
    if (duration <= 0) return;
    m_session->seekTo(qint64(std::clamp(fraction, 0.0, 1.0) * double(duration)));
    if (m_hud) m_hud->resetControlsTimer();
}

void TvVideoPlayerScreenModel::openOptions(const QString &section) {
    const auto chosen = playerHudSectionFromName(section);
    // A section name that is not recognised gives no value, and the popup stays as it is.
    if (m_hud && chosen) m_hud->openOptions(*chosen);
}

void TvVideoPlayerScreenModel::leave() {
    if (m_container) m_container->navigator().closePage(this);
}

// The result tells the page whether the key was taken. A key for which the mapper yields no stroke
// is reported as taken and goes no further.
bool TvVideoPlayerScreenModel::handleKey(int qtKey, int modifiers, bool press, bool autoRepeat) {
    const auto stroke = m_keys.map(qtKey, Qt::KeyboardModifiers(modifiers), press, autoRepeat);
    if (!stroke) return true;
    // Until the session starts only Back does anything (the page stack closes the player).
    if (!m_hud) return !isBackKey(stroke->key) && (isActivationKey(stroke->key) || isArrowKey(stroke->key));
    // From here on the HUD decides about every mapped key, Back included.
    return m_hud->handleKey(stroke->key, stroke->phase);
}

} // namespace tavro::app
