/*
 * Plays the list API for tests: a call is recorded, may wait at the gate, and is then answered by
 * the test's function or a default. The default save and delete leave the stored entries alone, so
 * a later default fetch still returns the list the test set.
 */
#include "core/accounts/testing/fake_anilist_list_api.h"

namespace tavro::app::testing {

void FakeGate::open() {
    m_open = true;
    // The waiters are moved out before any is resumed, since a resumed coroutine may close the
    // gate and wait again, which would grow the vector during the loop.
    auto waiting = std::exchange(m_waiting, {});
    for (auto handle : waiting) handle.resume();
}

QCoro::Task<AniListListCollection> FakeAniListListApi::fetchUserAnimeListCollection(QString accessToken,
                                                                                   qint64 userId) {
    ++fetches;
    if (!holdSaveIf) co_await gate;
    // Looked up after the wait, so a test can choose the answer while the call is held.
    if (onFetch) co_return onFetch(accessToken, userId);
    AniListListCollection collection;
    collection.entries = entries;
    collection.scoreFormat = scoreFormat;
    co_return collection;
}

QCoro::Task<AniListMediaEntry> FakeAniListListApi::saveMediaListEntry(QString accessToken, qint64 mediaId,
                                                                      int progress, AniListListStatus status,
                                                                      std::optional<double> score,
                                                                      std::optional<QString> scoreFormat) {
    FakeSaveCall call{accessToken, mediaId, progress, status, score, scoreFormat};
    // Recorded before the wait, so a test can see a save that is still held.
    saves.append(call);
    if (!holdSaveIf || holdSaveIf(call)) co_await gate;
    if (onSave) co_return onSave(call);
    // Each default save gets a later time and a new id: the first is stamped 1700000501 with id
    // 9001, replacing the id derived from the media.
    AniListMediaEntry saved = anilistEntry(mediaId, status, progress, std::nullopt, ++updatedAt);
    saved.id = ++nextEntryId;
    saved.score = score;
    co_return saved;
}

QCoro::Task<bool> FakeAniListListApi::deleteMediaListEntry(QString accessToken, qint64 entryId) {
    deletes.append(entryId);
    if (!holdSaveIf) co_await gate;
    if (onDelete) co_return onDelete(accessToken, entryId);
    co_return true;
}

AniListMediaEntry anilistEntry(qint64 mediaId, std::optional<AniListListStatus> status, std::optional<int> progress,
                               std::optional<int> totalEpisodes, qint64 updatedAt) {
    AniListMediaEntry entry;
    // Derived from the media id but different from it, so mixing the two up shows: media 21 has
    // entry id 210.
    entry.id = mediaId * 10;
    entry.mediaId = mediaId;
    entry.status = status;
    entry.progress = progress;
    entry.totalEpisodes = totalEpisodes;
    entry.updatedAt = updatedAt;
    entry.media.id = mediaId;
    entry.media.title = QStringLiteral("Anime %1").arg(mediaId);
    entry.media.mediaType = QStringLiteral("anilist");
    return entry;
}

HttpError httpFailure(int status, HttpErrorKind kind) {
    HttpRequest request;
    request.method = "POST";
    // Status 0 only leaves out the response. The kind is used as passed, so a caller wanting a
    // connection kind must name it.
    if (status == 0) return HttpError(kind, QStringLiteral("no answer"), request);
    HttpResponse response;
    response.statusCode = status;
    return HttpError(kind, QStringLiteral("status %1").arg(status), request, response);
}

} // namespace tavro::app::testing
