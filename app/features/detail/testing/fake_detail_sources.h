/*
 * Stands in for the real detail sources in tests. An operation first appends its call text, then
 * waits out the shared delay, and only after that runs its scripted function, so a test can see a
 * request in `calls` while its answer is still pending. Movie details and seasons throw when
 * nothing is scripted, while AniList titles and people answer nullopt. The delay runs on the
 * FakeTime given at construction, which is held by reference and must outlive this object.
 */
#pragma once
// Scripted detail sources for the detail tests: each operation answers from a function (which may throw)
// after `delayMs` of fake time, and every call is recorded.

#include "core/testing/fake_time.h"
#include "features/detail/detail_sources.h"

#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tavro::app::testing {

class FakeDetailSources final : public DetailSources {
public:
    explicit FakeDetailSources(FakeTime &time) : m_time(time) {}

    std::function<MediaDetails(qint64 id, const QString &mediaType)> onDetails;
    std::function<std::optional<MediaDetails>(qint64 id)> onAnilist;
    std::function<QList<TvEpisode>(qint64 tvId, int season)> onSeason;
    std::function<std::optional<PersonDetails>(qint64 id)> onPerson;
    int delayMs = 0;
    // "details <type> <id>", "anilist <id>", "season <tvId> <n>", "person <id>".
    QStringList calls;

    QCoro::Task<MediaDetails> tmdbDetails(qint64 id, QString mediaType) override {
        calls.append(QStringLiteral("details %1 %2").arg(mediaType).arg(id));
        co_await wait();
        if (!onDetails) throw std::runtime_error("no details scripted");
        MediaDetails d = onDetails(id, mediaType);
        co_return d;
    }
    QCoro::Task<std::optional<MediaDetails>> anilistDetails(qint64 id) override {
        calls.append(QStringLiteral("anilist %1").arg(id));
        co_await wait();
        std::optional<MediaDetails> d = onAnilist ? onAnilist(id) : std::nullopt;
        co_return d;
    }
    QCoro::Task<QList<TvEpisode>> seasonEpisodes(qint64 tvId, int seasonNumber) override {
        calls.append(QStringLiteral("season %1 %2").arg(tvId).arg(seasonNumber));
        co_await wait();
        if (!onSeason) throw std::runtime_error("no season scripted");
        QList<TvEpisode> e = onSeason(tvId, seasonNumber);
        co_return e;
    }
    QCoro::Task<std::optional<PersonDetails>> person(qint64 personId) override {
        calls.append(QStringLiteral("person %1").arg(personId));
        co_await wait();
        std::optional<PersonDetails> p = onPerson ? onPerson(personId) : std::nullopt;
        co_return p;
    }
    StateHolder<int> &metadataClientChanges() override { return changes; }

    // Handed out by reference, so a test that sets a new number here notifies whoever observes the
    // metadata client.
    StateHolder<int> changes{0};

private:
    struct Wait {
        FakeTime &time;
        int ms;
        TimerHandle handle;
        // With the default delay of 0 nothing suspends, so an answer is ready without the clock
        // moving.
        bool await_ready() const noexcept { return ms <= 0; }
        // The timer handle sits in the awaiter, which stays in the coroutine frame for as long as
        // the coroutine is suspended.
        void await_suspend(std::coroutine_handle<> h) { handle = time.singleShot(ms, [h] { h.resume(); }); }
        void await_resume() const noexcept {}
    };
    // The delay is read when the wait begins; changing `delayMs` later does not move a pending
    // answer.
    Wait wait() { return Wait{m_time, delayMs, {}}; }
    FakeTime &m_time;
};

// A season of `count` episodes numbered from 1.
inline QList<TvEpisode> makeEpisodes(int count, int season = 1) {
    QList<TvEpisode> out;
    for (int i = 1; i <= count; ++i) {
        TvEpisode e;
        // Season 2, episode 3 gets id 2003, so ids stay distinct across seasons up to 1000
        // episodes each.
        e.id = season * 1000 + i;
        e.episodeNumber = i;
        e.seasonNumber = season;
        e.name = QStringLiteral("Episode %1").arg(i);
        out.append(e);
    }
    return out;
}

} // namespace tavro::app::testing
