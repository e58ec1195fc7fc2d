#pragma once
// A scripted AniList for tests of the list state and of the screens over it. Each operation records its
// call and answers from the test's function (which may throw an HttpError or AniListUnauthorizedException);
// a closed gate holds every answer until the test opens it, to stage requests that overlap.
//
//   FakeAniListListApi api;
//   api.entries = {entry(21, AniListListStatus::current, 3)};
//   api.onSave = [](const auto &call) { return savedEntry(call); };   // the default does just that

#include "core/anilist/anilist_service.h"
#include "core/net/http_client.h"

#include <coroutine>
#include <functional>
#include <vector>

namespace tavro::app::testing {

// Holds awaiting coroutines until open() (or while closed, until the next open()).
class FakeGate {
public:
    bool isOpen() const { return m_open; }
    void close() { m_open = false; }
    void open();
    int waiting() const { return int(m_waiting.size()); }

    struct Awaiter {
        FakeGate &gate;
        bool await_ready() const noexcept { return gate.m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate.m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{*this}; }

private:
    bool m_open = true;
    std::vector<std::coroutine_handle<>> m_waiting;
};

struct FakeSaveCall {
    QString accessToken;
    qint64 mediaId = 0;
    int progress = 0;
    AniListListStatus status = AniListListStatus::current;
    std::optional<double> score;
    std::optional<QString> scoreFormat;
};

class FakeAniListListApi final : public AniListListApi {
public:
    QCoro::Task<AniListListCollection> fetchUserAnimeListCollection(QString accessToken, qint64 userId) override;
    QCoro::Task<AniListMediaEntry> saveMediaListEntry(QString accessToken, qint64 mediaId, int progress,
                                                      AniListListStatus status, std::optional<double> score = {},
                                                      std::optional<QString> scoreFormat = {}) override;
    QCoro::Task<bool> deleteMediaListEntry(QString accessToken, qint64 entryId) override;

    // The list the default fetch answers with, and its score format.
    QList<AniListMediaEntry> entries;
    std::optional<QString> scoreFormat;
    // Empty: the defaults (the list above; the saved entry as AniList would echo it; deleted = true).
    std::function<AniListListCollection(const QString &token, qint64 userId)> onFetch;
    std::function<AniListMediaEntry(const FakeSaveCall &)> onSave;
    std::function<bool(const QString &token, qint64 entryId)> onDelete;

    FakeGate gate;
    // Empty: every call waits at the gate while it is closed; otherwise only the saves it picks.
    std::function<bool(const FakeSaveCall &)> holdSaveIf;
    int fetches = 0;
    QList<FakeSaveCall> saves;
    QList<qint64> deletes;
    qint64 nextEntryId = 9000;
    qint64 updatedAt = 1'700'000'500;
};

// An entry as AniList lists it, with a card titled "Anime <mediaId>".
AniListMediaEntry anilistEntry(qint64 mediaId, std::optional<AniListListStatus> status, std::optional<int> progress,
                               std::optional<int> totalEpisodes = {}, qint64 updatedAt = 0);
// An HTTP failure with the status `status` (0: a connection error without an answer).
HttpError httpFailure(int status, HttpErrorKind kind = HttpErrorKind::BadResponse);

} // namespace tavro::app::testing
