// The player's stream choice (remembered source, stored preferred source, the fastest-stream race) and the
// user's operations that change what plays: source, resolution, audio rendition, anime audio mode,
// episode, re-selection, retry and subtitles.

#include "core/async.h"
#include "core/models/field_reader.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/settings_notifier.h"
#include "features/player/playback/stream_checks.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/session/player_helpers.h"
#include "features/player/session/player_session.h"

namespace tavro::app {

namespace {

// Returns the position of the first source that sourceMatches accepts, so of two matching sources
// the earlier one wins. An empty list or an unknown key gives -1, which callers must rule out
// before they index m_sources.
int firstMatchingSource(const QList<PlaybackSource> &sources, const QString &key) {
    for (int i = 0; i < sources.size(); ++i)
        if (sourceMatches(sources.at(i), key)) return i;
    return -1;
}

// The session id is taken from ownedSessionId() and replaces whatever from() filled in. It is the
// same id the stale paths below close, so a played outcome and a discarded one refer to the same
// session.
ResolvedStream fromOutcome(const StreamSelectionOutcome &outcome) {
    ResolvedStream stream = ResolvedStream::from(outcome.variant);
    stream.sessionId = outcome.ownedSessionId();
    return stream;
}

} // namespace

// A source counts when its variants callable is set. Without one there is nothing to probe or
// race, and resolveFastestStream gives up at once.
bool TvVideoPlayerScreenState::hasVariantSource() const {
    for (const PlaybackSource &source : m_sources)
        if (source.variants) return true;
    return false;
}

// Races a filtered copy of m_sources in the same order, leaving out sources whose id was marked as
// wrong content. The last argument joins media type and title, for example "tv:The Lighthouse
// Keepers".
std::shared_ptr<StreamSelector> TvVideoPlayerScreenState::buildSelector(const AppSettings &settings) {
    QList<PlaybackSource> raced;
    for (const PlaybackSource &source : m_sources)
        if (!m_wrongContentSourceIds.contains(source.id)) raced.append(source);
    return m_services.selectorBuilder(m_currentEpisodeIndex, settings.preferredResolution, raced,
                                      m_route.mediaType + QLatin1Char(':') + m_route.title);
}

// Tries the remembered source, then the stored preferred source, then the race, and returns the
// first stream found. A reselect goes straight to the race. The result is empty when nothing was
// chosen or when a newer start made this generation stale; a session handed over by a probe or
// race that went stale is closed first, because no player will take it.
QCoro::Task<std::optional<ResolvedStream>> TvVideoPlayerScreenState::resolveFastestStream(quint64 generation,
                                                                                          AppSettings settings,
                                                                                          bool isReselect) {
    // Holds the object across the suspensions below, since members are used again after each
    // co_await.
    auto self = shared_from_this();
    const auto category = mediaCategoryFor(m_route.mediaType);
    if (!hasVariantSource() || !category || !m_services.selectorBuilder) co_return std::nullopt;
    // An ordinary start goes on when auto-select is on or the policy allows memory without it. In
    // the second case the stored choices are still tried, but the race needs rememberedCounts as
    // well.
    if (!isReselect && !settings.autoSelectFastestStream && !m_policy.memoryWithoutAutoSelect) co_return std::nullopt;
    HiveStorageService &storage = *m_services.storage;
    const QString cacheKey = streamSourceCacheKey();
    std::shared_ptr<StreamSelector> selector;
    // Lets the race run with auto-select off. It turns true once a source is remembered and back
    // to false if that source is listed but has two or more failures. A remembered source that is
    // no longer listed, or whose probe finds nothing, leaves it true.
    bool rememberedCounts = false;

    if (!isReselect) {
        // The source that last worked for this kind of title.
        const auto remembered = m_services.sourceMemory ? m_services.sourceMemory->remembered(category) : std::nullopt;
        if (remembered) {
            rememberedCounts = true;
            const int index = firstMatchingSource(m_sources, *remembered);
            // One recorded failure is tolerated: counts of 0 and 1 still lead to a probe, while 2
            // sends the source to the branch below, which forgets it without probing.
            if (index >= 0 && storage.streamSourceFailures(m_sources.at(index).memoryKey()) < 2) {
                selector = buildSelector(settings);
                auto looking = selector->bestVariantFor(*remembered);
                const std::optional<StreamVariant> best = co_await std::move(looking);
                // A newer start may have taken over while the probe ran. Its result must not touch
                // the current source, and its session has no other owner left to close it.
                if (isStale(generation)) {
                    if (best) {
                        auto closing = closeDiscardedSession(proxy(), best->sessionId);
                        co_await std::move(closing);
                    }
                    co_return std::nullopt;
                }
                if (best) {
                    setCurrentSourceIndex(index);
                    // Marks the choice as coming from a stored source; the race below does not set
                    // this flag.
                    m_selectionFromMemory = true;
                    co_return ResolvedStream::from(*best);
                }
                // The probe found no variant, so the source is forgotten and control falls through
                // to the preferred source and then possibly the race.
                forgetRememberedSourceIfMatched(m_sources.at(index));
            } else if (index >= 0) {
                forgetRememberedSourceIfMatched(m_sources.at(index));
                rememberedCounts = false;
            }
        }

        // The source stored as preferred for this title and episode.
        std::optional<QString> preferred = storage.getPreferredStreamSource(cacheKey);
        // A preference with two or more failures is dropped before time is spent on checking it.
        // The reset makes the next block skip, so control goes on to the race.
        if (preferred && storage.streamSourceFailures(*preferred) >= 2) {
            auto clearing = storage.clearPreferredStreamSource(cacheKey);
            co_await std::move(clearing);
            preferred.reset();
        }
        if (preferred) {
            const int index = firstMatchingSource(m_sources, *preferred);
            if (index >= 0) {
                // Replaces a selector left by the remembered-source probe. Whichever was built
                // last is reused by the race.
                selector = buildSelector(settings);
                auto checking = selector->quickCheck(*preferred);
                const std::optional<StreamSelectionOutcome> confirmed = co_await std::move(checking);
                if (isStale(generation)) {
                    if (confirmed) {
                        auto closing = closeDiscardedSession(proxy(), confirmed->ownedSessionId());
                        co_await std::move(closing);
                    }
                    co_return std::nullopt;
                }
                // A confirmed check ends the search without a race and leaves the stored
                // preference as it is.
                if (confirmed) {
                    setCurrentSourceIndex(index);
                    m_selectionFromMemory = true;
                    co_return fromOutcome(*confirmed);
                }
                // Recorded under memoryKey(), the same key by which the remembered-source test
                // above reads its failure count.
                auto recording = storage.recordStreamSourceFailure(m_sources.at(index).memoryKey());
                co_await std::move(recording);
            }
            // Reached when the preference matches no listed source or did not pass its check.
            // Clearing it keeps the next start from repeating the same attempt.
            auto clearing = storage.clearPreferredStreamSource(cacheKey);
            co_await std::move(clearing);
            if (isStale(generation)) co_return std::nullopt;
        }
    }

    // The race.
    if (!isReselect && !rememberedCounts && !settings.autoSelectFastestStream) co_return std::nullopt;
    // A reselect, or a start with nothing stored, arrives here without a selector.
    if (!selector) selector = buildSelector(settings);
    auto racing = showFastestStreamDialog(selector);
    const std::optional<StreamSelectionOutcome> outcome = co_await std::move(racing);
    if (isStale(generation)) {
        if (outcome) {
            auto closing = closeDiscardedSession(proxy(), outcome->ownedSessionId());
            co_await std::move(closing);
        }
        co_return std::nullopt;
    }
    // Without an outcome nothing is remembered or stored, and the current source index stays as it
    // was.
    if (!outcome) co_return std::nullopt;
    const QString winner = outcome->variant.sourceId;
    int index = -1;
    // The winner's id may equal a source's id or its optional key, so both are compared. The index
    // < 0 condition ends the loop at the first match.
    for (int i = 0; i < m_sources.size() && index < 0; ++i) {
        const PlaybackSource &source = m_sources.at(i);
        if (source.id == winner || (source.key && *source.key == winner)) index = i;
    }
    if (index >= 0) setCurrentSourceIndex(index);
    // If no listed source matches the winner, the current index is left alone and the winner's own
    // id is stored as the key instead.
    const QString key = index >= 0 ? m_sources.at(index).memoryKey() : winner;
    if (m_services.sourceMemory) m_services.sourceMemory->remember(category, key);
    if (outcome->degraded) showToast(texts().playerSlowConnection(), m_policy.slowConnectionMs);
    // The result goes to two places: sourceMemory holds it by media category, while this entry is
    // held under the cache key of what is playing. The next ordinary start reads both, the
    // category one first.
    auto storing = storage.setPreferredStreamSource(cacheKey, key);
    co_await std::move(storing);
    co_return fromOutcome(*outcome);
}

// Shows the race and hands its outcome to the caller, who must then play or close the session in
// it. The result is empty if the page is gone or no dialog callback is set.
QCoro::Task<std::optional<StreamSelectionOutcome>> TvVideoPlayerScreenState::showFastestStreamDialog(
    std::shared_ptr<StreamSelector> selector) {
    auto self = shared_from_this();
    // The page may be unmounted during this frame, so the mounted check has to come after the
    // wait.
    co_await nextFrame(m_services.container->frames());
    if (!m_mounted || !m_services.showRaceDialog) co_return std::nullopt;
    FastestStreamDialog dialog;
    dialog.selector = selector;
    dialog.title = m_route.title;
    dialog.subtitle = dialogMediaSubtitle();
    dialog.backdropUrl = dialogBackdropUrl();
    dialog.targetHeight = selector->preferredHeight();
    auto racing = m_services.showRaceDialog(std::move(dialog));
    std::optional<StreamSelectionOutcome> outcome = co_await std::move(racing);
    // Focus returns to the player only while the page is mounted. The outcome is returned either
    // way, so that the caller can close its session if the start has gone stale.
    if (m_mounted && m_hooks.focus) m_hooks.focus();
    co_return outcome;
}

// Prefers the backdrop and falls back to the poster. An empty path is treated like a missing one,
// so no URL is built from it.
std::optional<QString> TvVideoPlayerScreenState::dialogBackdropUrl() const {
    if (!m_route.item) return std::nullopt;
    const MediaItem &item = *m_route.item;
    if (item.backdropPath && !item.backdropPath->isEmpty()) return TmdbConfig::backdropUrl(item.backdropPath);
    if (item.posterPath && !item.posterPath->isEmpty()) return TmdbConfig::posterUrl(item.posterPath);
    return std::nullopt;
}

// For season 1, episode 3 named "The Long Night" this gives "S1 · E3 — The Long Night". Without a
// current episode it falls back to the route's subtitle, then the item's year, then nothing.
std::optional<QString> TvVideoPlayerScreenState::dialogMediaSubtitle() const {
    if (const auto episode = currentEpisode()) {
        const QString name = episode->name.trimmed();
        const QString numbers = QStringLiteral("S%1 · E%2").arg(episode->seasonNumber).arg(episode->episodeNumber);
        // A name that just repeats the number is dropped whatever its case: "Episode 4" on episode
        // 4 leaves "S1 · E4", while "Episode 5" on episode 4 would be kept.
        if (!name.isEmpty() && name.toLower() != QStringLiteral("episode %1").arg(episode->episodeNumber))
            return numbers + QStringLiteral(" — ") + name;
        return numbers;
    }
    const QString subtitle = m_route.subtitle.value_or(QString()).trimmed();
    if (!subtitle.isEmpty()) return subtitle;
    if (m_route.item && !m_route.item->year().isEmpty()) return m_route.item->year();
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------ switching

void TvVideoPlayerScreenState::switchSource(int index) {
    // Picking the source that is already current does nothing, so playback is not restarted by it.
    if (index < 0 || index >= m_sources.size() || index == m_currentSourceIndex || !m_mounted) return;
    std::optional<qint64> start;
    // Sports start without a position. Other media resume where the current controller stands, or
    // at 0 if there is none.
    if (m_route.mediaType != QLatin1String("sports")) start = m_controller ? m_controller->current().positionMs : 0;
    const PlaybackSource &chosen = m_sources.at(index);
    const QString key = chosen.memoryKey();
    if (m_services.sourceMemory) m_services.sourceMemory->remember(mediaCategoryFor(m_route.mediaType), key);
    // The write runs on its own and the switch does not wait for it; the log entry is labelled
    // with the text given here.
    if (m_services.storage)
        fireAndForget(m_services.storage->setPreferredStreamSource(streamSourceCacheKey(), key), log(),
                      QStringLiteral("[PLAYER] store preferred source"));
    m_currentSourceIndex = index;
    setState([](PlayerSessionState &s) {
        s.isLoading = true;
        s.errorMessage.reset();
    });
    launch(start, InitOptions{});
    if (m_policy.toastOnSourceSwitch) showToast(texts().playerSwitchedTo(sourceDisplayLabel(texts(), chosen)));
}

// Looks first for a variant of the current source that suits the new height, which keeps the
// source the user is watching. If the source has no variants callable, or listing fails or comes
// back empty, it restarts with a reselect race instead.
QCoro::Task<> TvVideoPlayerScreenState::switchResolution(int height) {
    auto self = shared_from_this();
    updatePopup(PlayerPopupState{});
    if (m_services.settings) {
        // A failed save is logged and the switch still goes on with the requested height for the
        // current source.
        try {
            auto storing = m_services.settings->setPreferredResolution(height);
            co_await std::move(storing);
        } catch (const std::exception &error) {
            log().debug(QStringLiteral("[PLAYER] store resolution failed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (!m_mounted) co_return;
    // Read after the save has finished, so playback resumes from where it stands now and not from
    // the moment of the choice.
    const qint64 start = m_controller ? m_controller->current().positionMs : 0;
    if (m_policy.saveProgressBeforeSwitch) savePlaybackProgress();
    // With two or more renditions the selected one is carried over to the restarted player. With
    // fewer there is no choice to preserve.
    if (m_state.value().audioTracks.size() >= 2) m_pendingAudioTrackIndex = m_state.value().selectedAudioTrackIndex;
    const QString toast = texts().playerQualitySetTo(height);

    if (m_currentSourceIndex >= 0 && m_currentSourceIndex < m_sources.size() && m_sources.at(m_currentSourceIndex).variants) {
        QList<StreamVariant> variants;
        try {
            auto listing = m_sources.at(m_currentSourceIndex).variants(m_currentEpisodeIndex);
            variants = co_await std::move(listing);
        } catch (const std::exception &error) {
            log().debug(QStringLiteral("[PLAYER] variants failed: ") + QString::fromUtf8(error.what()));
        }
        // The page closed while the variants were being listed. Nothing will be played, so passing
        // no id to keep closes the sessions of the whole list.
        if (!m_mounted) {
            auto closing = closeVariantSessions(variants, std::nullopt);
            co_await std::move(closing);
            co_return;
        }
        // The order depends on the requested height, and the first entry is the one played. An
        // empty list falls through to the race.
        const QList<StreamVariant> ordered = prioritizeVariantsForProbing(variants, height);
        if (!ordered.isEmpty()) {
            const StreamVariant chosen = ordered.first();
            // The renditions not played would keep their proxy sessions until the engine evicts them.
            auto closing = closeVariantSessions(variants, chosen.sessionId);
            co_await std::move(closing);
            InitOptions options;
            options.preselected = ResolvedStream::from(chosen);
            auto starting = initPlayer(start, std::move(options));
            // A QCoro task begins running when it is called, so the toast appears while the player
            // is starting and not after it has finished.
            showToast(toast);
            co_await std::move(starting);
            co_return;
        }
    }
    if (!m_mounted) co_return;
    InitOptions options;
    // isReselect makes resolveFastestStream pass over the remembered and preferred sources, which
    // were chosen before the new height was set.
    options.selectFastestStream = true;
    options.isReselect = true;
    auto starting = initPlayer(start, std::move(options));
    showToast(toast);
    co_await std::move(starting);
}

// Closes the variants' sessions one after another, except the one to keep. With keep empty, no
// session id equals it and none is spared.
QCoro::Task<> TvVideoPlayerScreenState::closeVariantSessions(QList<StreamVariant> variants, std::optional<QString> keep) {
    auto service = proxy();
    if (!service) co_return;
    QSet<QString> closed;
    for (const StreamVariant &variant : variants) {
        if (!variant.sessionId || variant.sessionId->isEmpty() || variant.sessionId == keep) continue;
        // Variants may share a session. For ids a, b, a with b kept, a is closed once and its
        // second appearance is skipped.
        if (closed.contains(*variant.sessionId)) continue;
        closed.insert(*variant.sessionId);
        auto closing = service->closeSessionQuietly(*variant.sessionId);
        co_await std::move(closing);
    }
}

// Switches in one of two ways. If the policy allows reuse and a proxy session is active, the
// stored master playlist is rewritten and swapped into that session; otherwise the index is left
// in m_pendingAudioTrackIndex for a full start. The checks that refuse a switch come before
// anything is saved or published.
QCoro::Task<> TvVideoPlayerScreenState::switchHlsAudioTrack(int index) {
    auto self = shared_from_this();
    // A copy, so the range check and the label in the toast use the same track list even after new
    // state is published.
    const PlayerSessionState now = m_state.value();
    if (index < 0 || index >= now.audioTracks.size()) co_return;
    const bool reuse = m_policy.audioSwitchReusesSession;
    if (reuse && (!m_masterPlaylistBody || !m_masterPlaylistUri || !m_masterPlaylistUrl)) co_return;
    const std::optional<QString> playlist =
        reuse ? rewriteHlsAudioAtIndex(*m_masterPlaylistBody, index, *m_masterPlaylistUri) : std::nullopt;
    // The playlist could not be rewritten for this index, so playback carries on untouched.
    if (reuse && !playlist) co_return;
    const qint64 start = m_controller ? m_controller->current().positionMs : 0;
    if (m_policy.saveProgressBeforeSwitch) savePlaybackProgress();
    PlayerSessionState selected = now;
    selected.popup = PlayerPopupState{};
    selected.selectedAudioTrackIndex = index;
    publishLoading(std::move(selected));
    const QString toast = texts().playerAudioSwitchedTo(now.audioTracks.at(index).displayLabel());

    // Also taken when the policy allows reuse but there is no active session to update.
    if (!reuse || !m_activeStream || !m_activeStream->sessionId) {
        // The master playlist is fetched and prepared anew with the chosen rendition.
        m_pendingAudioTrackIndex = index;
        InitOptions options;
        auto starting = initPlayer(start, std::move(options));
        showToast(toast);
        co_await std::move(starting);
    } else {
        auto service = proxy();
        bool updated = false;
        try {
            // Thrown so that a missing service ends in the same log entry and early return as a
            // failed update.
            if (!service) throw std::runtime_error("no stream proxy service");
            auto updating = service->updatePlaylistBody(*playlist, *m_activeStream->sessionId);
            co_await std::move(updating);
            updated = true;
        } catch (const std::exception &error) {
            log().debug(QStringLiteral("[PLAYER] audio switch failed: ") + QString::fromUtf8(error.what()));
        }
        if (!updated || !m_mounted) co_return;
        InitOptions options;
        // The session already holds the rewritten playlist by now, so the start must keep it. This
        // is why the update is awaited first.
        options.reuseActiveProxySession = true;
        auto starting = initPlayer(start, std::move(options));
        showToast(toast);
        co_await std::move(starting);
    }
    focusAfterFrame();
}

void TvVideoPlayerScreenState::switchAnimeAudioMode(const QString &mode) {
    updatePopup(PlayerPopupState{});
    // Choosing the current mode again just restarts the controls timer, unless the policy asks for
    // a restart of playback.
    if (!m_services.animeAudioMode ||
        (m_services.animeAudioMode->value() == mode && !m_policy.restartOnSameAudioMode)) {
        resetControlsTimer();
        return;
    }
    // Set before launch, so that whatever reads the mode during the new start sees the new value.
    m_services.animeAudioMode->set(mode);
    // An exception while saving progress must not stop the mode switch, so it is swallowed.
    try {
        savePlaybackProgress();
    } catch (...) {
    }
    InitOptions options;
    options.selectFastestStream = false;
    launch(m_controller ? m_controller->current().positionMs : 0, std::move(options));
    // Modes other than "dub" get the sub message.
    showToast(mode == QLatin1String("dub") ? texts().playerSwitchedToDub() : texts().playerSwitchedToSub());
    if (m_hooks.focus) m_hooks.focus();
}

void TvVideoPlayerScreenState::switchEpisode(int index) {
    updatePopup(PlayerPopupState{});
    // Tested before the range check: picking the current episode keeps playback going and restarts
    // the controls timer.
    if (index == m_currentEpisodeIndex) {
        resetControlsTimer();
        return;
    }
    if (index < 0 || !m_route.episodes || index >= m_route.episodes->size()) return;
    // Progress is saved while the old episode is still current; the index changes on the next
    // line.
    if (m_policy.saveProgressBeforeSwitch) savePlaybackProgress();
    m_currentEpisodeIndex = index;
    publishLoading(m_state.value());
    publishPlayedEpisode();
    InitOptions options;
    options.selectFastestStream = true;
    launch(0, std::move(options));
}

void TvVideoPlayerScreenState::playNextEpisode() {
    // On the last episode this does nothing: with 12 episodes and index 11, 11 + 1 is not below
    // 12.
    if (!m_route.episodes || m_currentEpisodeIndex + 1 >= m_route.episodes->size()) return;
    ++m_currentEpisodeIndex;
    publishLoading(m_state.value());
    publishPlayedEpisode();
    InitOptions options;
    options.selectFastestStream = true;
    launch(0, std::move(options));
}

// Restarts at the given position with a race that ignores stored choices. The caller passes
// whether playback was running, because the restart would otherwise lose a pause.
QCoro::Task<> TvVideoPlayerScreenState::reselectFastestStream(qint64 positionMs, bool wasPlaying) {
    auto self = shared_from_this();
    const auto category = mediaCategoryFor(m_route.mediaType);
    // Under this policy a race needs a known media category and at least two sources to choose
    // between.
    if (m_policy.reselectNeedsChoice && (!category || m_sources.size() < 2)) co_return;
    // Forgotten before the restart, so a race without a winner does not leave the old source
    // remembered. The preferred source for the title is left alone here and overwritten when a
    // race is won.
    if (category && m_services.sourceMemory) m_services.sourceMemory->forget(category);
    if (m_services.forcedSelectionSpeed) m_services.forcedSelectionSpeed->set(StreamSelectionSpeed::thorough);
    InitOptions options;
    options.selectFastestStream = true;
    options.isReselect = true;
    auto starting = initPlayer(positionMs, std::move(options));
    co_await std::move(starting);
    if (!wasPlaying && m_mounted) pause();
}

// Clears the recovery tracker and the shown error, then starts without a position. As a reselect
// it goes past the stored sources, which may include the one that just failed.
void TvVideoPlayerScreenState::retryPlayback() {
    m_recoveryTracker.reset();
    setState([](PlayerSessionState &s) { s.errorMessage.reset(); });
    InitOptions options;
    options.selectFastestStream = true;
    options.isReselect = true;
    launch(std::nullopt, std::move(options));
}

// ------------------------------------------------------------------------------------------ subtitles

QCoro::Task<> TvVideoPlayerScreenState::fetchAndAutoSelectVidaruSubtitles(quint64 generation, int seasonNumber,
                                                                          int episodeNumber) {
    auto self = shared_from_this();
    auto service = m_services.subtitles ? m_services.subtitles() : nullptr;
    if (!service) co_return;
    QString type = m_route.mediaType;
    // The lookup is made as "tv" or "movie" instead. A non-empty episode list or a "tv" item makes
    // it a series.
    if (type == QLatin1String("asian_drama")) {
        const bool series = (m_route.episodes && !m_route.episodes->isEmpty()) ||
                            (m_route.item && m_route.item->mediaType == QLatin1String("tv"));
        type = series ? QStringLiteral("tv") : QStringLiteral("movie");
    }
    SubtitleLookup lookup;
    lookup.mediaType = type;
    lookup.tmdbId = m_route.tmdbId;
    // A "tv" lookup carries season and episode, an "anime" lookup the episode without a season,
    // and a movie neither.
    if (type == QLatin1String("tv") || type == QLatin1String("anime")) lookup.episode = episodeNumber;
    if (type == QLatin1String("tv")) lookup.season = seasonNumber;
    lookup.malId = m_route.malId;
    if (type == QLatin1String("anime") && m_route.item) lookup.anilistId = m_route.item->id;
    QList<SubtitleTrack> tracks;
    try {
        auto fetching = service->getSubtitles(lookup);
        tracks = co_await std::move(fetching);
    } catch (...) {
        // A failed fetch leaves the current subtitle tracks and selection unchanged.
        co_return;
    }
    if (isStale(generation)) co_return;
    // Compares the route's own media type, not the mapped one. For this type an empty result keeps
    // the tracks already listed; for others it replaces them.
    if (m_route.mediaType == QLatin1String("asian_drama") && tracks.isEmpty()) co_return;
    PlayerSessionState withTracks = m_state.value();
    withTracks.subtitleTracks = tracks;
    publishLoading(std::move(withTracks));
    const AppSettings settings = m_services.settings ? m_services.settings->state() : AppSettings();
    // The tracks are already published here, so with subtitles turned off they can still be picked
    // by hand.
    if (!settings.subtitlesEnabled) co_return;
    const std::optional<SubtitleTrack> picked = pickSubtitleTrack(tracks, settings);
    if (!picked || isStale(generation)) co_return;
    // Passing false keeps an automatic pick from overwriting the user's stored subtitle language.
    auto applying = applySubtitleTrack(picked, false);
    co_await std::move(applying);
}

// Publishes the selection first and loads the file afterwards, so the menu closes without waiting
// for the fetch. An empty track turns captions off. With saveToStorage the language is stored as
// the preference, or "off" when there is no track.
QCoro::Task<> TvVideoPlayerScreenState::applySubtitleTrack(std::optional<SubtitleTrack> track, bool saveToStorage) {
    auto self = shared_from_this();
    PlayerSessionState chosen = m_state.value();
    chosen.selectedSubtitle = track;
    chosen.popup = PlayerPopupState{};
    publishLoading(std::move(chosen));
    try {
        if (!track) {
            if (m_controller) m_controller->setClosedCaptionFile(nullptr);
            if (saveToStorage && m_services.settings) {
                auto storing = m_services.settings->setPreferredSubtitleLanguage(QStringLiteral("off"));
                co_await std::move(storing);
            }
        } else {
            auto service = m_services.subtitles ? m_services.subtitles() : nullptr;
            if (!service) throw std::runtime_error("no subtitle service");
            // The offset is kept in milliseconds and passed on in microseconds, so 500 ms becomes
            // 500000.
            auto fetching = service->fetchClosedCaptionFile(*track, m_state.value().subtitleOffsetMs * 1000);
            std::shared_ptr<const CaptionFile> file = co_await std::move(fetching);
            // Tested after the fetch, because the controller may have gone away in the meantime.
            if (m_controller) m_controller->setClosedCaptionFile(file);
            if (saveToStorage && m_services.settings) {
                auto storing = m_services.settings->setPreferredSubtitleLanguage(track->language);
                co_await std::move(storing);
            }
        }
    } catch (const std::exception &error) {
        // An error is logged and not passed on, so the controls timer and focus below are still
        // restored.
        log().debug(QStringLiteral("[PLAYER] subtitle track failed: ") + QString::fromUtf8(error.what()));
    }
    resetControlsTimer();
    focusAfterFrame();
}

void TvVideoPlayerScreenState::setSubtitleOffset(qint64 offsetMs) {
    // The delay is held within 30 seconds either way: 45000 becomes 30000, and -45000 becomes
    // -30000.
    const qint64 clamped = std::clamp<qint64>(offsetMs, -30000, 30000);
    setState([&](PlayerSessionState &s) { s.subtitleOffsetMs = clamped; });
    // The delay is stored even with no track or controller, and applySubtitleTrack uses it for the
    // next file it loads.
    const auto track = m_state.value().selectedSubtitle;
    if (!track || !m_controller) return;
    // A file that cannot be had with the new delay leaves the captions shown as they were.
    startCaptionLoad(m_controller, *track, true);
}

} // namespace tavro::app
