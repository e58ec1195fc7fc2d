/*
 * Holds the request texts as compile-time string constants, put together from shared field
 * fragments by joining adjacent literals. Sharing the fragments keeps the selected fields equal
 * wherever the same kind of object is read, so a change to a card or a list entry reaches each
 * document that uses it. The fragments are macros because literals can only be joined in the
 * preprocessed source, and they are undefined at the end so that they do not leak into including
 * files.
 */
#pragma once
// The eight GraphQL documents the application sends to AniList. They are fixed texts: nothing from a user
// or a server is ever written into them; values travel in the request's "variables".

namespace tavro::app::anilist_documents {

// Each fragment ends in a space, because joined literals get no separator: without it the next
// field name would run into the text before it.
#define TAVRO_GQL_TITLE "title { romaji english native } "
#define TAVRO_GQL_COVER "coverImage { extraLarge large } "
// The card fields of the search, airing and list documents.
#define TAVRO_GQL_CARD                                                                                      \
    "id " TAVRO_GQL_TITLE TAVRO_GQL_COVER "bannerImage description genres seasonYear averageScore format " \
    "episodes duration "
// One entry of the user's list; scores come back on the 0-10 scale whatever the user's format.
#define TAVRO_GQL_LIST_ENTRY                                                                                 \
    "id mediaId status score(format: POINT_10_DECIMAL) progress repeat updatedAt "                          \
    "media { " TAVRO_GQL_CARD "nextAiringEpisode { episode airingAt timeUntilAiring } } "

// Media returns a single match, not a page, so this gives one AniList id together with its idMal.
inline constexpr char kIdLookup[] =
    "query ($search: String) { Media(search: $search, type: ANIME) { id idMal } }";

// The variables are declared without "!", so a filter that is not wanted can be left out of the
// request.
inline constexpr char kBrowse[] =
    "query ($genre: String, $seasonYear: Int, $season: MediaSeason, $format: MediaFormat, $isAdult: Boolean, "
    "$sort: [MediaSort], $page: Int, $perPage: Int) { "
    "Page(page: $page, perPage: $perPage) { "
    "pageInfo { hasNextPage currentPage total } "
    "media(type: ANIME, genre: $genre, seasonYear: $seasonYear, season: $season, format: $format, "
    "isAdult: $isAdult, sort: $sort) { "
    "id " TAVRO_GQL_TITLE TAVRO_GQL_COVER
    "bannerImage description genres seasonYear season averageScore popularity trending status format episodes "
    "duration } } }";

// Page and size are fixed, so a search yields at most 24 cards and has no paging fields.
inline constexpr char kSearch[] =
    "query ($search: String) { Page(page: 1, perPage: 24) { media(search: $search, type: ANIME) { " TAVRO_GQL_CARD
    "} } }";

// The schedule is filtered by time alone, so each media also carries isAdult and type for the
// receiver to sort by.
inline constexpr char kAiringSchedule[] =
    "query ($page: Int, $perPage: Int, $start: Int, $end: Int) { "
    "Page(page: $page, perPage: $perPage) { "
    "pageInfo { hasNextPage } "
    "airingSchedules(airingAt_greater: $start, airingAt_lesser: $end, sort: TIME) { "
    "episode airingAt media { " TAVRO_GQL_CARD "isAdult type } } } }";

// Related nodes carry their type, since a relation of an anime need not be an anime itself.
inline constexpr char kDetails[] =
    "query ($id: Int) { Media(id: $id, type: ANIME) { "
    "id idMal " TAVRO_GQL_TITLE TAVRO_GQL_COVER
    "bannerImage description genres seasonYear season averageScore status format episodes duration "
    "nextAiringEpisode { episode airingAt } "
    "streamingEpisodes { title thumbnail } "
    "trailer { id site } "
    "studios(isMain: true) { nodes { name } } "
    "relations { edges { relationType(version: 2) node { id type " TAVRO_GQL_TITLE TAVRO_GQL_COVER
    "bannerImage seasonYear averageScore format episodes } } } "
    "characters(sort: [ROLE, RELEVANCE], perPage: 16) { edges { role node { id name { full } image { large } } "
    "voiceActors(language: JAPANESE, sort: RELEVANCE) { id name { full } image { large } } } } "
    "recommendations(page: 1, perPage: 12, sort: RATING_DESC) { nodes { mediaRecommendation { "
    "id " TAVRO_GQL_TITLE TAVRO_GQL_COVER "bannerImage description genres seasonYear averageScore episodes format "
    "} } } } }";

// The user's score format is asked for separately, because the entries come back on the fixed
// scale and do not reveal it.
inline constexpr char kListCollection[] =
    "query ($userId: Int) { MediaListCollection(userId: $userId, type: ANIME) { "
    "user { mediaListOptions { scoreFormat } } lists { entries { " TAVRO_GQL_LIST_ENTRY "} } } }";

// Answers with the same fields as a list entry, so a saved entry can take the place of a loaded
// one.
inline constexpr char kSaveEntry[] =
    "mutation ($mediaId: Int, $status: MediaListStatus, $progress: Int, $score: Float) { "
    "SaveMediaListEntry(mediaId: $mediaId, status: $status, progress: $progress, score: $score) { "
    TAVRO_GQL_LIST_ENTRY "} }";

// The id is that of the list entry, not of the media; removeEntry passes entry->id for this
// reason.
inline constexpr char kDeleteEntry[] = "mutation ($id: Int) { DeleteMediaListEntry(id: $id) { deleted } }";

#undef TAVRO_GQL_TITLE
#undef TAVRO_GQL_COVER
#undef TAVRO_GQL_CARD
#undef TAVRO_GQL_LIST_ENTRY

} // namespace tavro::app::anilist_documents
