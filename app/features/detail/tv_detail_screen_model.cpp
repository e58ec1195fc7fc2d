/*
 * Feeds one title's detail page. It listens to details, progress, drama matches, favorites,
 * AniList and language state, and a change leads to rebuild(), which recomputes the page's values
 * and emits the signals. activate() turns the page's actions into navigation, state changes or
 * playback coroutines; a changed source or audio mode comes back through the listeners.
 * m_launching holds off a second launch while one runs, and m_alive tells a resumed coroutine
 * whether the model still exists. watchDetails() must set m_details before the first rebuild(),
 * because details() reads through it.
 */
#include "features/detail/tv_detail_screen_model.h"

#include "core/async.h"
#include "features/detail/detail_labels.h"

namespace tavro::app {

using ui::TextKey;

namespace {

// Limits the names in the starring line only; the cast row gets the whole cast.
constexpr int kStarringCount = 5;

// The item's media type is "anilist", while stored progress and the player use "anime" for the
// same titles, so the two strings are not interchangeable.
bool isAnilist(const QString &mediaType) { return mediaType == QLatin1String("anilist"); }

// English leaves the switch and shares the last return, so a value outside the three languages
// also gives "en".
QString languageCode(const ui::AppLocalizations &l10n) {
    switch (l10n.language()) {
    case ui::Language::vi: return QStringLiteral("vi");
    case ui::Language::zh: return QStringLiteral("zh");
    case ui::Language::en: break;
    }
    return QStringLiteral("en");
}

// The source at `index` first, the rest in their order; an index of 0 or outside the list changes nothing.
QList<PlaybackSource> withPreferredFirst(QList<PlaybackSource> sources, int index) {
    // With index 2, [A, B, C] becomes [C, A, B]. The list is a by-value parameter, so the caller's
    // own list keeps its order.
    if (index > 0 && index < sources.size()) sources.move(index, 0);
    return sources;
}

} // namespace

TvDetailScreenModel::TvDetailScreenModel(AppContainer &container, DetailScreenServices services, MediaItem item,
                                         QObject *parent)
    : QObject(parent), m_container(container), m_services(services), m_item(std::move(item)) {
    // A source chosen on another title does not carry over.
    m_services.detail.preferredSourceIndex().set(0);
    // Registered after the index reset, whose change would otherwise reach rebuild() before
    // watchDetails() has set m_details.
    auto refresh = [this](const auto &, const auto &) { rebuild(); };
    m_watches.push_back(m_services.favorites.states().listen(refresh));
    m_watches.push_back(m_services.animeAudioMode.listen(refresh));
    m_watches.push_back(m_services.detail.preferredSourceIndex().listen(refresh));
    // Linking or unlinking decides whether there is an entry to watch, so the watch is brought in
    // line before rebuild() reads m_entry.
    m_watches.push_back(m_services.anilistAuth.listen([this](const auto &, const auto &) {
        watchAnilistEntry();
        rebuild();
    }));
    connect(&m_services.l10n, &ui::LocalizationState::changed, this, [this] { rebuild(); });
    watchDetails();
    // Recorded once the page has been drawn, and only while it is still there.
    std::weak_ptr<bool> alive = m_alive;
    m_historyFrame = m_container.frames().afterNextFrame([this, alive] {
        if (alive.lock()) fireAndForget(m_services.history.record(m_item), m_container.log(), QStringLiteral("[detail] history"));
    });
}

// Launches still suspended hold their own reference to the flag; finding it false, they leave this
// object alone when they resume.
TvDetailScreenModel::~TvDetailScreenModel() {
    *m_alive = false;
    // The section was given the address of m_focusSignal and a callback capturing this, so it goes
    // before the members are destroyed.
    m_section.reset();
}

// Opens the watches behind the page and ends with the first rebuild(). The details come first,
// because animeQuery(), shownItem() and rebuild() all read them.
void TvDetailScreenModel::watchDetails() {
    m_details = m_services.detail.movieDetail({m_item.id, m_item.mediaType});
    // New details can bring another title, romaji title or backdrop, so the episode query is
    // checked again before the rebuild.
    m_watches.push_back(m_details->state().listen([this](const auto &, const auto &) {
        watchAnime();
        rebuild();
    }));
    const QString progressType = m_item.mediaType == QLatin1String("tv") ? QStringLiteral("tv")
                                 : isAnilist(m_item.mediaType)           ? QStringLiteral("anime")
                                                                         : QString();
    // For other media types progressType is empty, m_progress stays unset and progress() returns
    // nullopt.
    if (!progressType.isEmpty()) {
        m_progress = m_services.detail.seriesProgress({m_item.id, progressType});
        m_progressWatch = m_progress->state().listen([this](const auto &, const auto &) { rebuild(); });
    }
    // Watched for every media type; rebuild() uses the matches for movie sources and series
    // labels.
    m_matches = m_services.dramaMatches.watch(m_item.id);
    m_matchesWatch = m_matches->state().listen([this](const auto &, const auto &) { rebuild(); });
    watchAnime();
    watchAnilistEntry();
    rebuild();
}

// Keeps m_anime on the query that fits the current details. It runs on every change of the
// details, so an equal query returns early and the running watch stays. If the details add a
// romaji title the opened item lacked, the query differs and a new watch takes over.
void TvDetailScreenModel::watchAnime() {
    if (!isAnilist(m_item.mediaType)) return;
    const AnimeEpisodesQuery query = animeQuery();
    if (m_anime && m_animeQuery == query) return;
    // The old listener is released before m_anime, whose state it listens to, is replaced.
    m_animeWatch.reset();
    m_animeQuery = query;
    m_anime = m_services.detail.animeEpisodes(query);
    m_animeWatch = m_anime->state().listen([this](const auto &, const auto &) { rebuild(); });
}

// Can be called repeatedly: it drops the watch when the title is not from AniList or no account is
// linked, keeps an existing one, and opens one otherwise.
void TvDetailScreenModel::watchAnilistEntry() {
    if (!isAnilist(m_item.mediaType) || !m_services.anilistAuth.value().isLinked()) {
        m_entryWatch.reset();
        m_entry = {};
        return;
    }
    if (m_entry) return;
    m_entry = m_services.anilistEntry.watch(shownItem().id);
    m_entryWatch = m_entry->state().listen([this](const auto &, const auto &) { rebuild(); });
}

// ---- values of the page ----

std::optional<MediaDetails> TvDetailScreenModel::details() const {
    // A value held during a reload still counts, so the page keeps its content while newer details
    // are fetched.
    const MovieDetailValue &value = m_details->state().value();
    if (value.loading && !value.value) return std::nullopt;
    if (!value.value) return std::nullopt;
    return *value.value;
}

// Until details arrive this is the item the page was opened with. Branches on the kind of title
// use m_item.mediaType instead, which arriving details do not alter.
MediaItem TvDetailScreenModel::shownItem() const {
    const auto d = details();
    return d ? d->item : m_item;
}

// Backdrop and romaji title fall back one by one, so details lacking a romaji title still use that
// of the opened item. The title is taken from the details as soon as they exist.
AnimeEpisodesQuery TvDetailScreenModel::animeQuery() const {
    const auto d = details();
    AnimeEpisodesQuery query;
    query.backdropUrl = d && d->item.backdropPath ? d->item.backdropPath : m_item.backdropPath;
    query.romajiTitle = d && d->romaji ? d->romaji : m_item.romajiTitle;
    query.title = d ? d->item.title : m_item.title;
    return query;
}

// The order of the checks matters: "loading" needs an empty value, an error then wins even over a
// value still held, and a reload over a value without an error stays "ready".
QString TvDetailScreenModel::phase() const {
    const MovieDetailValue &value = m_details->state().value();
    if (value.loading && !value.value) return QStringLiteral("loading");
    if (value.error) return QStringLiteral("error");
    return QStringLiteral("ready");
}

QString TvDetailScreenModel::errorText() const {
    const MovieDetailValue &value = m_details->state().value();
    return value.error ? l10n().text(TextKey::detailFailedToLoad, {*value.error}) : QString();
}

QVariantMap TvDetailScreenModel::itemView() const { return mediaItemView(shownItem()); }

// A missing or empty tagline returns early, so the page never gets a bare pair of curly quotes.
QString TvDetailScreenModel::tagline() const {
    const MediaItem item = shownItem();
    if (!item.tagline || item.tagline->isEmpty()) return {};
    return QChar(0x201C) + *item.tagline + QChar(0x201D);
}

QString TvDetailScreenModel::backdropUrl() const { return TmdbConfig::backdropUrl(shownItem().backdropPath); }

QString TvDetailScreenModel::synopsis() const {
    const QString overview = shownItem().overview;
    return overview.isEmpty() ? l10n().text(TextKey::detailNoSynopsis) : overview;
}

QString TvDetailScreenModel::starring() const {
    const auto d = details();
    if (!d || d->cast.isEmpty()) return {};
    QStringList names;
    // Ends at the shorter of cast and limit: seven members give five names, three give three.
    for (qsizetype i = 0; i < d->cast.size() && i < kStarringCount; ++i) names.append(d->cast[i].name);
    return names.join(QStringLiteral(", "));
}

QString TvDetailScreenModel::genres() const {
    // A genre the feed names with an empty text is left out rather than shown as a stray comma.
    QStringList names = shownItem().genreNames;
    // Trimming serves the test only; names that stay keep their spaces. shownItem() returns a
    // copy, so the details are not changed.
    names.removeIf([](const QString &name) { return name.trimmed().isEmpty(); });
    return names.join(QStringLiteral(", "));
}

// False until details are there, which keeps the play row and the seasons section away while the
// page loads.
bool TvDetailScreenModel::released() const {
    const auto d = details();
    return d && d->isReleased();
}

bool TvDetailScreenModel::hasTrailer() const {
    const auto d = details();
    return d && d->primaryTrailer().has_value();
}

QString TvDetailScreenModel::myListLabel() const {
    return l10n().text(m_inMyList ? TextKey::detailInMyList : TextKey::detailAddToMyList);
}

// The stored value is itself an optional, so a missing watch, a missing value and a value without
// state all come out as nullopt.
std::optional<AnimeEpisodesState> TvDetailScreenModel::animeState() const {
    if (!m_anime) return std::nullopt;
    const AnimeEpisodesValue &value = m_anime->state().value();
    return value.value ? *value.value : std::nullopt;
}

std::optional<SeriesProgress> TvDetailScreenModel::progress(const QString &) const {
    return m_progress ? m_progress->state().value() : std::nullopt;
}

// Can run before details or matches have arrived, then with no IMDb id or an empty match list.
// Each arrival calls rebuild(), which builds the labels anew.
QList<PlaybackSource> TvDetailScreenModel::movieSources() const {
    const auto d = details();
    const QList<AsianDramaShow> matches = m_matches ? m_matches->state().value().shows : QList<AsianDramaShow>{};
    return m_services.playback.movieSources(matches, shownItem().id, d ? d->imdbId : std::nullopt);
}

// The source labels and the section's sources both come from this list, so preferredSourceIndex
// means the same position in each.
QList<PlaybackSource> TvDetailScreenModel::animeSources() const {
    if (!isAnilist(m_item.mediaType)) return {};
    const auto d = details();
    return m_services.playback.animeSources(shownItem().id, animeQuery(), animeState(),
                                            d ? d->episodeList : QList<TvEpisode>{}, d ? d->idMal : std::nullopt);
}

// Recomputes the page in one pass, so a listener need not know what its change affects. Texts,
// meta line and rows are compared with the stored ones and signalled only when they differ. The
// action row and the AniList fields have no signal of their own; changed(), sent by announce() at
// the end, covers them.
void TvDetailScreenModel::rebuild() {
    const auto d = details();
    const MediaItem item = shownItem();
    const ui::AppLocalizations &t = l10n();
    const bool anime = isAnilist(m_item.mediaType);

    const QVariantMap texts{
        {QStringLiteral("goBack"), t.text(TextKey::detailGoBack)},
        {QStringLiteral("synopsis"), t.text(TextKey::detailSynopsis)},
        {QStringLiteral("starring"), t.text(TextKey::detailStarring)},
        {QStringLiteral("genres"), t.text(TextKey::detailGenres)},
        {QStringLiteral("trailer"), t.text(TextKey::detailPlayTrailer)},
        {QStringLiteral("cast"), t.text(TextKey::detailCastCrew)},
        {QStringLiteral("related"), t.text(TextKey::detailRelatedAnime)},
        {QStringLiteral("characters"), t.text(TextKey::detailCharacters)},
        {QStringLiteral("moreLikeThis"), t.text(TextKey::detailMoreLikeThis)},
    };
    if (texts != m_texts) {
        m_texts = texts;
        Q_EMIT textsChanged();
    }

    // The meta line.
    QVariantList meta;
    // Empty parts are skipped, so an unknown year or duration leaves no blank entry in the line.
    auto addText = [&meta](const QString &text) {
        if (!text.isEmpty()) meta.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("star"), false}});
    };
    // An average of 0 adds no rating. Only this entry carries "spoken", a worded form of the
    // number.
    if (item.voteAverage > 0) {
        meta.append(QVariantMap{{QStringLiteral("text"), item.formattedRating()},
                                {QStringLiteral("star"), true},
                                {QStringLiteral("spoken"), t.text(TextKey::detailRatingLabel, {item.formattedRating()})}});
    }
    addText(item.year());
    // A season count takes the place of the duration. Without details the duration of the opened
    // item is used.
    if (d && d->numberOfSeasons > 0) {
        addText(t.text(d->numberOfSeasons == 1 ? TextKey::detailSeasonCountOne : TextKey::detailSeasonCountOther,
                       {QString::number(d->numberOfSeasons)}));
    } else {
        addText(item.formattedDuration());
    }
    if (anime && d) {
        if (!d->studios.isEmpty()) addText(d->studios.first());
        if (d->season && d->seasonYear) addText(animeSeasonLabel(t, *d->season) + QLatin1Char(' ') + QString::number(*d->seasonYear));
        if (d->format) addText(animeFormatLabel(t, *d->format));
        if (d->nextAiring) {
            // The division turns the clock's milliseconds into whole seconds: 90500 ms becomes 90.
            // An empty countdown adds no entry.
            const QString countdown = animeAiringCountdown(d->nextAiring->airingAt, m_container.clock().nowMs() / 1000);
            if (!countdown.isEmpty())
                addText(t.text(TextKey::detailAiringIn, {QString::number(d->nextAiring->episode), countdown}));
        }
    }
    if (meta != m_metaItems) {
        m_metaItems = std::move(meta);
        Q_EMIT metaItemsChanged();
    }

    // The action row.
    m_playLabel.clear();
    m_sourceLabels.clear();
    m_audioLabel.clear();
    // The fields were cleared above, so an unreleased title has no play, source or audio label,
    // and activate() refuses those actions on that ground.
    if (released()) {
        const auto stored = progress(QString());
        if (anime) {
            // An AniList title can be a film, recognised by its format in any letter case.
            // Otherwise a stored episode below 1 counts as not started: 0 gives the episode-one
            // label, 3 gives "continue" with 3.
            if (d && d->format && d->format->toUpper() == QLatin1String("MOVIE")) {
                m_playLabel = t.text(TextKey::detailPlayMovie);
            } else if (!stored || stored->episodeNumber < 1) {
                m_playLabel = t.text(TextKey::detailPlayEpisodeOne);
            } else {
                m_playLabel = t.text(TextKey::detailContinueEpisode, {QString::number(stored->episodeNumber)});
            }
            for (const PlaybackSource &source : animeSources()) m_sourceLabels.append(source.label);
            const QString mode = m_services.animeAudioMode.value();
            const QString word = t.text(mode == QLatin1String("dub") ? TextKey::detailAudioDub : TextKey::detailAudioSub);
            // Any mode other than "dub" gets the sub word, while the brackets show the mode itself
            // in capitals, such as "(DUB)".
            m_audioLabel = t.text(TextKey::detailAudio) + QLatin1Char(' ') + word + QStringLiteral(" (") + mode.toUpper() +
                           QLatin1Char(')');
        } else if (m_item.mediaType == QLatin1String("tv")) {
            // Shows the same season and episode that activate() passes to playTvSeries().
            m_playLabel = stored ? t.text(TextKey::detailContinueSeasonEpisode,
                                          {QString::number(stored->seasonNumber), QString::number(stored->episodeNumber)})
                                 : t.text(TextKey::detailPlayFirstEpisode);
            const bool hasMatches = m_matches && !m_matches->state().value().shows.isEmpty();
            // Only labels are needed here; the sources themselves come from the launch plan in
            // prepareSeries().
            m_sourceLabels = m_services.playback.seriesSourceLabels(hasMatches);
        } else {
            m_playLabel = t.text(TextKey::detailPlayMovie);
            for (const PlaybackSource &source : movieSources()) m_sourceLabels.append(source.label);
        }
    }
    m_sourceLabel.clear();
    // A single source leaves no choice, so the label stays empty. An index outside the list shows
    // the first source: with three labels, index 4 shows label 0.
    if (m_sourceLabels.size() >= 2) {
        const int index = m_services.detail.preferredSourceIndex().value();
        const QString label = m_sourceLabels.value(index >= 0 && index < m_sourceLabels.size() ? index : 0);
        m_sourceLabel = t.text(TextKey::detailSource, {label});
    }

    m_inMyList = false;
    for (const MediaItem &favorite : m_services.favorites.state())
        if (favorite.id == m_item.id) m_inMyList = true;

    m_anilistState.clear();
    m_anilistLabel.clear();
    // activate() acts on these state strings. "add" is also what a linked account shows as long as
    // the watch holds no entry.
    if (anime) {
        if (!m_services.anilistAuth.value().isLinked()) {
            m_anilistState = QStringLiteral("connect");
            m_anilistLabel = t.text(TextKey::detailConnectAnilist);
        } else if (const auto entry = m_entry ? m_entry->state().value().entry : std::nullopt) {
            m_anilistState = QStringLiteral("entry");
            // Progress 5 of 12 with score 8 gives the status, then "5/12" and "★ 8.0", parted by
            // middle dots. A missing status reads as current, an unknown episode count as "?", and
            // a score of 0 is left out.
            QString label = anilistStatusLabel(entry->status.value_or(AniListListStatus::current), languageCode(t)) +
                            QStringLiteral(" \u00B7 ") + QString::number(entry->progress.value_or(0)) + QLatin1Char('/') +
                            (d && d->episodes ? QString::number(*d->episodes) : QStringLiteral("?"));
            if (entry->score && *entry->score > 0)
                label += QStringLiteral(" \u00B7 \u2605 ") + QString::number(*entry->score, 'f', 1);
            m_anilistLabel = label;
        } else {
            m_anilistState = QStringLiteral("add");
            m_anilistLabel = QStringLiteral("+ AniList");
        }
    }

    // The rows.
    QVariantList cast, related, characters;
    // The rows keep the order of the details' lists, because openCast() and openRelated() use a
    // row's position as index into them. Without details the rows become empty.
    if (d) {
        for (const CastItem &member : d->cast)
            cast.append(QVariantMap{{QStringLiteral("id"), member.id},
                                      {QStringLiteral("name"), member.name},
                                      {QStringLiteral("character"), member.character},
                                      {QStringLiteral("profileUrl"), member.profileUrl()}});
        if (anime) {
            for (const AnimeRelation &relation : d->relations)
                related.append(QVariantMap{{QStringLiteral("item"), mediaItemView(relation.item)},
                                             {QStringLiteral("relation"), animeRelationLabel(t, relation.relationType)}});
            for (const AnimeCharacter &character : d->characters)
                characters.append(QVariantMap{{QStringLiteral("name"), character.name},
                                                {QStringLiteral("imageUrl"), character.imageUrl.value_or(QString())},
                                                {QStringLiteral("voiceActor"), character.voiceActorName.value_or(QString())}});
        }
    }
    // One signal serves all three rows, so they are stored together when any of them differs.
    if (cast != m_cast || related != m_related || characters != m_characters) {
        m_cast = std::move(cast);
        m_related = std::move(related);
        m_characters = std::move(characters);
        Q_EMIT rowsChanged();
    }
    m_recommendations.setItems(d ? d->recommendations : QList<MediaItem>{});

    rebuildSection();
    // Comes last, so whoever reads the model on changed() finds values that belong together.
    announce();
}

// changed() goes out every time, phaseChanged() only when the phase differs from the last one
// sent. playMovie() and playAnime() also call this after switching m_launching.
void TvDetailScreenModel::announce() {
    Q_EMIT changed();
    const QString now = phase();
    if (now == m_announcedPhase) return;
    m_announcedPhase = now;
    Q_EMIT phaseChanged();
}

// Creates, updates or drops the seasons section. It exists only for a released title with seasons
// (tv) or an episode list (AniList). A living section is updated in place, so sectionChanged() is
// sent only when it appears or goes.
void TvDetailScreenModel::rebuildSection() {
    const auto d = details();
    std::optional<SeasonsSectionConfig> config;
    if (d && released()) {
        if (m_item.mediaType == QLatin1String("tv") && !d->seasons.isEmpty()) {
            config = SeasonsSectionConfig{};
        } else if (isAnilist(m_item.mediaType) && !d->episodeList.isEmpty()) {
            config = SeasonsSectionConfig{};
            // A series hands over just its details; an AniList title adds its own episode list,
            // its sources and, once there is an episode state, a fallback resolver.
            config->episodes = d->episodeList;
            config->sources = animeSources();
            const auto state = animeState();
            if (state) config->resolver = m_services.playback.animeFallbackResolver(state, d->idMal);
        }
    }
    if (!config) {
        if (m_section) {
            m_section.reset();
            Q_EMIT sectionChanged();
        }
        return;
    }
    config->details = *d;
    // The section gets pointers to state owned elsewhere, so it must not outlive them. A source
    // chosen there is set on the shared index, whose listener runs rebuild() and so updates the
    // section.
    config->sourceIndex = &m_services.detail.preferredSourceIndex();
    config->onSourceChanged = [this](int index) { m_services.detail.preferredSourceIndex().set(index); };
    config->focusSignal = &m_focusSignal;
    if (m_section) {
        m_section->update(std::move(*config));
        return;
    }
    m_section = std::make_unique<TvSeasonsSectionModel>(
        m_container,
        SeasonsSectionServices{m_services.detail, m_services.anilistEntry, m_services.dramaMatches, m_services.playedEpisode,
                               m_services.l10n, m_services.playback, m_services.navigation},
        std::move(*config));
    Q_EMIT sectionChanged();
}

// ---- actions ----

bool TvDetailScreenModel::onTop() const { return m_container.navigator().isOnTop(this); }

void TvDetailScreenModel::showNoPlaybackSources() {
    m_services.navigation.showMessage(l10n().text(TextKey::detailNoPlaybackSources), kNoSourcesMessageMs);
}

// Unknown action names do nothing. The branches test what rebuild() left behind, such as an empty
// label, because an action can arrive when the page no longer offers it. Playback is started
// without waiting for it.
void TvDetailScreenModel::activate(const QString &action) {
    if (action == QLatin1String("play")) {
        if (m_playLabel.isEmpty()) return;
        if (isAnilist(m_item.mediaType)) {
            fireAndForget(playAnime(shownItem(), details(), animeQuery()), m_container.log(), QStringLiteral("[detail] anime playback"));
        } else if (m_item.mediaType == QLatin1String("tv")) {
            // Without stored progress this starts season 1, episode 1 with no resume position,
            // rather than a position of 0.
            const auto stored = progress(QString());
            fireAndForget(playTvSeries(shownItem(), stored ? stored->seasonNumber : 1, stored ? stored->episodeNumber : 1,
                                       stored ? std::optional<qint64>(stored->positionMs) : std::nullopt),
                          m_container.log(), QStringLiteral("[detail] series playback"));
        } else {
            fireAndForget(playMovie(), m_container.log(), QStringLiteral("[detail] movie playback"));
        }
    } else if (action == QLatin1String("source")) {
        if (m_sourceLabels.size() < 2) return;
        StateHolder<int> &index = m_services.detail.preferredSourceIndex();
        // Steps on from the source that is shown: with three labels 0, 1, 2 and then 0 again,
        // while a stored 7 is shown as 0 and so moves to 1.
        const int shown = index.value() >= 0 && index.value() < m_sourceLabels.size() ? index.value() : 0;
        index.set((shown + 1) % int(m_sourceLabels.size()));
    } else if (action == QLatin1String("audio")) {
        if (m_audioLabel.isEmpty()) return;
        m_services.animeAudioMode.set(m_services.animeAudioMode.value() == QLatin1String("dub") ? QStringLiteral("sub")
                                                                                                : QStringLiteral("dub"));
    } else if (action == QLatin1String("trailer")) {
        const auto d = details();
        if (const auto trailer = d ? d->primaryTrailer() : std::nullopt) m_services.navigation.playTrailer(shownItem().title, *trailer);
    } else if (action == QLatin1String("mylist")) {
        fireAndForget(m_services.favorites.toggle(shownItem()), m_container.log(), QStringLiteral("[detail] my list"));
    } else if (action == QLatin1String("anilist")) {
        if (m_anilistState == QLatin1String("connect")) {
            m_services.navigation.openAnilistLink();
        } else if (!m_anilistState.isEmpty()) {
            // "entry" and "add" open the same editor; for "add" the entry passed is nullopt.
            const auto d = details();
            m_services.navigation.editAnilistEntry(shownItem(), d ? d->episodes : std::nullopt,
                                                   m_entry ? m_entry->state().value().entry : std::nullopt);
        }
    }
}

// The index is checked against the current details, which may have changed since the row was
// drawn; one outside the list is ignored.
void TvDetailScreenModel::openCast(int index) {
    const auto d = details();
    if (!d || index < 0 || index >= d->cast.size()) return;
    const CastItem &member = d->cast[index];
    m_services.navigation.openPerson(member.id, member.name, member.profileUrl());
}

void TvDetailScreenModel::openRelated(int index) {
    const auto d = details();
    if (!d || index < 0 || index >= d->relations.size()) return;
    m_services.navigation.openDetail(d->relations[index].item);
}

void TvDetailScreenModel::openRecommendation(int index) {
    if (const MediaItem *item = m_recommendations.at(index)) m_services.navigation.replaceDetail(this, *item);
}

void TvDetailScreenModel::goBack() { m_container.navigator().closePage(this); }

// Turns the published episode into a focus request for the section. The played state is shared
// between titles, so one left by another title is told apart by its media id and ignored.
void TvDetailScreenModel::syncPlayedEpisodeFocus(qint64 mediaId) {
    const PlayedEpisodeState played = m_services.playedEpisode.value();
    if (!played || played->mediaId != mediaId) return;
    // Cleared first, so the section hears it also when the same episode played again.
    m_focusSignal.set(std::nullopt);
    m_focusSignal.set(EpisodeFocusRequest{played->episodeIndex, played->seasonNumber});
}

QCoro::Task<> TvDetailScreenModel::playMovie() {
    if (m_launching || !onTop()) co_return;
    const auto d = details();
    const QList<PlaybackSource> sources = withPreferredFirst(movieSources(), m_services.detail.preferredSourceIndex().value());
    // Tested before m_launching is set, so this way out has nothing to undo.
    if (sources.isEmpty()) {
        showNoPlaybackSources();
        co_return;
    }
    // The coroutine's own reference keeps the flag readable after the model is gone; it is tested
    // after the await before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    m_launching = true;
    announce();
    try {
        auto playing = m_services.playback.playMovie(
            MovieLaunchRequest{shownItem(), sources, d ? d->item.runtime : std::nullopt});
        co_await std::move(playing);
    } catch (...) {
        // Cleared before the exception goes on, or the page would refuse every later launch.
        if (*alive) m_launching = false;
        throw;
    }
    if (!*alive) co_return;
    m_launching = false;
    announce();
}

// Loads the season, prepares the launch and runs it. The model can be destroyed during each await,
// so the flag is tested before members are used again. The arguments are taken by value because
// the coroutine frame must own them across the awaits.
QCoro::Task<> TvDetailScreenModel::playTvSeries(MediaItem item, int seasonNumber, int episodeNumber,
                                                std::optional<qint64> resumePositionMs) {
    if (m_launching) co_return;
    m_launching = true;
    const std::shared_ptr<bool> alive = m_alive;
    // Every way out of the flow clears the flag; its failures end it quietly.
    try {
        auto season = m_services.detail.seasonEpisodes({seasonNumber, item.id});
        auto loading = season->episodes();
        const QList<TvEpisode> episodes = co_await std::move(loading);
        if (*alive && !episodes.isEmpty()) {
            // The source index is passed as a callable, so a source picked while the plan is being
            // made can still count; with the model gone it gives 0.
            SeriesLaunchRequest request{item, episodes, resumePositionMs, episodeNumber,
                                        [this, alive] { return *alive ? m_services.detail.preferredSourceIndex().value() : 0; }};
            auto preparing = m_services.playback.prepareSeries(std::move(request));
            const std::optional<PlayerLaunch> launch = co_await std::move(preparing);
            // Another page may have come on top during the awaits; then neither the player nor the
            // message appears.
            if (*alive && onTop()) {
                if (!launch) {
                    showNoPlaybackSources();
                } else {
                    auto playing = (*launch)();
                    co_await std::move(playing);
                    // Read after the launch has finished, so the focus goes to the episode
                    // published last.
                    if (*alive) syncPlayedEpisodeFocus(item.id);
                }
            }
        }
    } catch (const std::exception &error) {
        if (*alive) m_container.log().debug(QStringLiteral("[detail] series playback ended: ") + QString::fromUtf8(error.what()));
    }
    if (*alive) m_launching = false;
}

// Preparing does not suspend, so m_launching is set only once there is a launch, and the early
// returns have no flag to clear.
QCoro::Task<> TvDetailScreenModel::playAnime(MediaItem item, std::optional<MediaDetails> details, AnimeEpisodesQuery query) {
    if (m_launching) co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<PlayerLaunch> launch = m_services.playback.prepareAnime(
        AnimeLaunchRequest{item, std::move(details), std::move(query),
                           [this, alive] { return *alive ? m_services.detail.preferredSourceIndex().value() : 0; }});
    if (!onTop()) co_return;
    if (!launch) {
        showNoPlaybackSources();
        co_return;
    }
    m_launching = true;
    announce();
    try {
        auto playing = (*launch)();
        co_await std::move(playing);
    } catch (...) {
        if (*alive) m_launching = false;
        throw;
    }
    // The page can be gone by the time the launch ends; then not even m_launching may be written.
    if (!*alive) co_return;
    syncPlayedEpisodeFocus(item.id);
    m_launching = false;
    announce();
}

} // namespace tavro::app
