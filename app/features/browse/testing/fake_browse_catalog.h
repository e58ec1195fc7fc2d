/*
 * Puts a scripted catalogue in place of the real services, so a test decides when and how each
 * request ends. An override packs its arguments into a `Call` and hands it to `start()`, which
 * records it and suspends on a promise. Answers, failures, responder results and cancellations all
 * meet in `settle()`, which fulfils that promise once; the override then turns the `Outcome` into
 * a return value or an exception. `calls` and `m_pending` grow together, so one index names a call
 * in both. A second class hands out a catalogue and signals its replacement.
 */
#pragma once
// A catalogue for the browse and search tests: every call is recorded, and answered either by the test
// (manual mode: `answer…(i, value)`, `fail(i, text)`) or at once by a responder the test set. A call
// whose cancel token is cancelled ends with CancelledError, as an aborted HTTP request does.
//
//   FakeBrowseCatalog catalog;                     // manual
//   ... notifier asks for page 1 ...
//   ASSERT_EQ(catalog.calls.size(), 2);
//   catalog.answerItems(1, titles(20));            // the second call gets 20 titles

#include "features/browse/browse_catalog.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>

namespace tavro::app::testing {

// QCoro tasks run at once up to their first suspension, so a call is already in `calls` when the
// override returns, before anyone awaits it.
class FakeBrowseCatalog final : public BrowseCatalog {
public:
    using Value = std::variant<QList<MediaItem>, GenreList, QList<AsianDramaShow>, AsianDramaSearchResult,
                               AsianDramaCatalogResult, AsianDramaFacets>;
    // One of the three has to be filled: with none set, `throwIfFailed()` lets the outcome pass
    // and the override dereferences an empty `value`. An `error` holding an empty text still
    // counts as a failure.
    struct Outcome {
        std::optional<Value> value;
        std::optional<QString> error;
        bool cancelled = false;
    };

    struct Call {
        QString op;  // discover, genres, searchMulti, browseAnime, airing, searchAnime, asianPage,
                     // asianSearch, asianCatalog, asianFacets
        QString mediaType;
        QList<qint64> genreIds;
        int page = 0;
        QString sortBy;
        DiscoverOptions discover;
        AniListBrowseOptions anime;
        qint64 start = 0, end = 0;
        AsianDramaQuery asian;
        QString query;
        // Set by the overrides that receive a token; for genres and the Asian-drama calls it stays
        // empty, so cancellation does not end those.
        std::optional<CancelToken> token;
        // Means settled in whatever way: a failure or an honoured cancellation sets it too.
        bool answered = false;

        // Asks the token at the moment of reading, so a call recorded earlier can turn cancelled
        // later, and does so even with `honourCancel` off.
        bool cancelled() const { return token && token->isCancelled(); }
    };

    // With a responder, a call is answered on the next turn of the event loop with what it returns
    // (nothing: the call waits for the test).
    std::function<std::optional<Outcome>(const Call &)> responder;
    // Off: a cancelled call keeps waiting for its answer (a service that takes no notice of the token).
    bool honourCancel = true;

    QList<Call> calls;

    // Indices of the calls of `op`, in order.
    QList<int> callsOf(const QString &op) const {
        // With calls discover, genres, discover, asking for "discover" gives 0 and 2, so `count()`
        // is 2 and `last()` is 2.
        QList<int> found;
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].op == op) found.append(i);
        return found;
    }
    int count(const QString &op) const { return int(callsOf(op).size()); }
    // The last call of `op`; -1 when none.
    int last(const QString &op) const {
        const auto found = callsOf(op);
        // The -1 can go straight into an answer method, where `settle()` ignores it.
        return found.isEmpty() ? -1 : found.back();
    }
    // A cancelled call leaves this count when `honourCancel` is on, and stays in it until answered
    // when it is off.
    int waiting() const {
        int n = 0;
        for (const auto &p : m_pending)
            if (p && !p->done) ++n;
        return n;
    }

    // The value type must fit the operation at index `i`: giving items to a genres call makes
    // `std::get` throw `std::bad_variant_access` inside the waiting override.
    void answerItems(int i, QList<MediaItem> items) { settle(i, Outcome{Value(std::move(items)), {}, false}); }
    void answerGenres(int i, GenreList genres) { settle(i, Outcome{Value(std::move(genres)), {}, false}); }
    void answerShows(int i, QList<AsianDramaShow> shows) { settle(i, Outcome{Value(std::move(shows)), {}, false}); }
    void answerSearch(int i, AsianDramaSearchResult result) { settle(i, Outcome{Value(std::move(result)), {}, false}); }
    void answerCatalog(int i, AsianDramaCatalogResult result) { settle(i, Outcome{Value(std::move(result)), {}, false}); }
    void answerFacets(int i, AsianDramaFacets facets) { settle(i, Outcome{Value(std::move(facets)), {}, false}); }
    void fail(int i, const QString &text) { settle(i, Outcome{std::nullopt, text, false}); }

    QCoro::Task<QList<MediaItem>> discover(QString mediaType, QList<qint64> genreIds, int page, QString sortBy,
                                           DiscoverOptions options) override {
        Call call;
        call.op = QStringLiteral("discover");
        call.mediaType = mediaType;
        call.genreIds = genreIds;
        call.page = page;
        call.sortBy = sortBy;
        // Copied out before `options` is moved from on the next line; `start()` looks for the
        // token here, not inside the options.
        call.token = options.cancelToken;
        call.discover = std::move(options);
        auto waiting = start(std::move(call));
        QList<MediaItem> items = co_await itemsOf(std::move(waiting));
        co_return items;
    }
    QCoro::Task<GenreList> tmdbGenres(QString mediaType) override {
        Call call;
        call.op = QStringLiteral("genres");
        call.mediaType = mediaType;
        auto waiting = start(std::move(call));
        Outcome outcome = co_await std::move(waiting);
        // Turns a `fail()` into an empty list, unlike the other overrides, which throw.
        if (!outcome.value) co_return GenreList{};  // never fails
        co_return std::get<GenreList>(*outcome.value);
    }
    QCoro::Task<QList<MediaItem>> searchMulti(QString query, CancelToken token) override {
        Call call;
        call.op = QStringLiteral("searchMulti");
        call.query = query;
        call.token = token;
        auto waiting = start(std::move(call));
        QList<MediaItem> items = co_await itemsOf(std::move(waiting));
        co_return items;
    }
    QCoro::Task<QList<MediaItem>> browseAnime(QString sort, AniListBrowseOptions options) override {
        Call call;
        call.op = QStringLiteral("browseAnime");
        call.sortBy = sort;
        // Page and token are read before `options` is moved into the call.
        call.page = options.page;
        call.token = options.cancelToken;
        call.anime = std::move(options);
        auto waiting = start(std::move(call));
        QList<MediaItem> items = co_await itemsOf(std::move(waiting));
        co_return items;
    }
    // A parameter named `start` would hide the `start()` method called below.
    QCoro::Task<QList<MediaItem>> airingSchedule(qint64 startAt, qint64 end, int page, CancelToken token) override {
        Call call;
        call.op = QStringLiteral("airing");
        call.start = startAt;
        call.end = end;
        call.page = page;
        call.token = token;
        auto waiting = start(std::move(call));
        QList<MediaItem> items = co_await itemsOf(std::move(waiting));
        co_return items;
    }
    QCoro::Task<QList<MediaItem>> searchAnime(QString query, CancelToken token) override {
        Call call;
        call.op = QStringLiteral("searchAnime");
        call.query = query;
        call.token = token;
        auto waiting = start(std::move(call));
        QList<MediaItem> items = co_await itemsOf(std::move(waiting));
        co_return items;
    }
    QCoro::Task<QList<AsianDramaShow>> asianCatalogPage() override {
        Call call;
        call.op = QStringLiteral("asianPage");
        auto waiting = start(std::move(call));
        Outcome outcome = co_await std::move(waiting);
        throwIfFailed(outcome);
        co_return std::get<QList<AsianDramaShow>>(*outcome.value);
    }
    QCoro::Task<AsianDramaSearchResult> asianSearch(AsianDramaQuery query) override {
        Call call;
        call.op = QStringLiteral("asianSearch");
        call.asian = std::move(query);
        auto waiting = start(std::move(call));
        Outcome outcome = co_await std::move(waiting);
        throwIfFailed(outcome);
        co_return std::get<AsianDramaSearchResult>(*outcome.value);
    }
    QCoro::Task<AsianDramaCatalogResult> asianSortedCatalog() override {
        Call call;
        call.op = QStringLiteral("asianCatalog");
        auto waiting = start(std::move(call));
        Outcome outcome = co_await std::move(waiting);
        throwIfFailed(outcome);
        co_return std::get<AsianDramaCatalogResult>(*outcome.value);
    }
    QCoro::Task<AsianDramaFacets> asianFacets() override {
        Call call;
        call.op = QStringLiteral("asianFacets");
        auto waiting = start(std::move(call));
        Outcome outcome = co_await std::move(waiting);
        throwIfFailed(outcome);
        co_return std::get<AsianDramaFacets>(*outcome.value);
    }

private:
    // Shared between `m_pending` and the suspended `start()` that awaits its future.
    struct Pending {
        QPromise<Outcome> promise;
        bool done = false;
        Subscription cancelWatch;
    };

    static void throwIfFailed(const Outcome &outcome) {
        if (outcome.cancelled) throw CancelledError();
        if (outcome.error) throw std::runtime_error(outcome.error->toStdString());
    }
    static QCoro::Task<QList<MediaItem>> itemsOf(QCoro::Task<Outcome> waiting) {
        Outcome outcome = co_await std::move(waiting);
        throwIfFailed(outcome);
        co_return std::get<QList<MediaItem>>(*outcome.value);
    }

    void settle(int i, Outcome outcome) {
        // The first outcome wins: answering a call that was already cancelled, or an index out of
        // range, does nothing.
        if (i < 0 || i >= m_pending.size() || !m_pending[i] || m_pending[i]->done) return;
        auto pending = m_pending[i];
        pending->done = true;
        // Relies on `calls` being as long as `m_pending`, so a test must not remove entries from
        // it.
        calls[i].answered = true;
        pending->cancelWatch.reset();
        // The awaiting coroutine resumes through the event loop, so a test has to let the loop run
        // before it checks the effect of an answer.
        pending->promise.addResult(std::move(outcome));
        pending->promise.finish();
    }

    QCoro::Task<Outcome> start(Call call) {
        auto pending = std::make_shared<Pending>();
        pending->promise.start();
        QFuture<Outcome> future = pending->promise.future();
        const int index = int(calls.size());
        // Both lists are extended before the token is watched or the responder asked, because
        // `settle()` finds the call by this index.
        calls.append(call);
        m_pending.append(pending);
        if (call.token && honourCancel) {
            std::weak_ptr<Pending> weak = pending;
            // The suspended coroutine can keep `pending` alive after the catalogue is gone, so
            // `weak` alone would not protect `this`; `m_life` ends with the catalogue.
            std::weak_ptr<char> life = m_life;
            pending->cancelWatch = call.token->onCancel([this, index, weak, life] {
                if (life.lock() && weak.lock()) settle(index, Outcome{std::nullopt, std::nullopt, true});
            });
        }
        // A call settled while its token was being registered is not offered to the responder.
        if (responder && !pending->done) {
            if (auto outcome = responder(call)) {
                std::weak_ptr<char> life = m_life;
                // Queued, so the caller suspends first and sees an asynchronous answer. If the
                // test or a cancellation settles the call before that turn, `settle()` drops this
                // outcome.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, life, index, outcome = *outcome] {
                        if (life.lock()) settle(index, outcome);
                    },
                    Qt::QueuedConnection);
            }
        }
        Outcome outcome = co_await future;
        co_return outcome;
    }

    QList<std::shared_ptr<Pending>> m_pending;
    // Holds no data; callbacks keep a weak pointer to it to learn whether the catalogue still
    // exists.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};

// A source that hands out the catalogue the test gives, and tells its listeners when the test replaces it
// (as a rebuilt metadata client would).
class ScriptedCatalogSource final : public BrowseCatalogSource {
public:
    // Without an argument `current()` returns null until a catalogue is set.
    explicit ScriptedCatalogSource(std::shared_ptr<BrowseCatalog> first = {}) : catalog(std::move(first)) {}
    std::shared_ptr<BrowseCatalog> current() override { return catalog; }
    StateHolder<int> &changes() override { return m_changes; }
    void replace(std::shared_ptr<BrowseCatalog> next) {
        // The new catalogue is in place before the counter moves, so a listener calling
        // `current()` gets the new one. The number is merely a signal, 0 then 1 then 2; assigning
        // `catalog` directly notifies nobody.
        catalog = std::move(next);
        m_changes.set(m_changes.value() + 1);
    }
    std::shared_ptr<BrowseCatalog> catalog;

private:
    StateHolder<int> m_changes{0};
};

} // namespace tavro::app::testing
