/*
 * Turns the configured sources into an ordered plan of catalogues, asks all of them at once and
 * folds the answers into one state. Query i writes only slot i, so the plan's order survives
 * whatever order the answers come in. Queries, budget timer and destructor meet in the shared Run,
 * where check() delivers the result and `fired` keeps that to one time at most. The Run has no
 * lock, so its users must stay on one thread.
 */
#include "content/anime_catalog_lookup.h"

#include "core/async.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro::app {

namespace {

const QString kCatalogSuffix = QStringLiteral("_catalog");

// An answer's value as text: texts as they are, whole numbers in decimal, other numbers as the engine
// wrote them; null gives none.
std::optional<QString> answerText(const EngineJson &value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return toQString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Floats land here, and so do arrays and objects, which become their JSON text; 21.0 gives
    // "21.0".
    return toQString(value.dump());
}

std::optional<QString> memberText(const EngineJson &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return answerText(*found);
}

// Cuts the suffix at its first occurrence, wherever that is: "x_catalog" gives "x" and
// "x_catalog_2" gives "x_2". HiAnimeService::pairedSources makes the same cut, and both must agree
// on which video source a catalogue serves.
QString withoutFirstCatalogSuffix(const QString &id) {
    const qsizetype at = id.indexOf(kCatalogSuffix);
    if (at < 0) return id;
    QString out = id;
    out.remove(at, kCatalogSuffix.size());
    return out;
}

} // namespace

std::optional<AnimeProviderMatch> AnimeEpisodesState::matchFor(const QString &sourceId) const {
    if (const auto found = matches.constFind(sourceId); found != matches.constEnd()) return *found;
    // The test for empty matches keeps this fallback away from states where another source
    // matched: with only a "demeter" match, "artemis" gets nothing.
    if (matches.isEmpty() && sourceId == QLatin1String("artemis") && !animeId.isEmpty()) {
        return AnimeProviderMatch{QStringLiteral("artemis"), animeId, {}};
    }
    return std::nullopt;
}

// The first differing field decides, and an absent text sorts before any present one. With equal
// backdrops, a query without a romaji title comes before one that has it, whatever the titles are.
std::weak_ordering AnimeEpisodesQuery::operator<=>(const AnimeEpisodesQuery &other) const {
    auto compareText = [](const QString &a, const QString &b) {
        const int c = QString::compare(a, b);
        return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    };
    auto compareOptional = [&](const std::optional<QString> &a, const std::optional<QString> &b) {
        if (a.has_value() != b.has_value()) return a.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
        // Both sides are present or both absent by now, so testing `a` alone also covers `*b`.
        return a ? compareText(*a, *b) : std::weak_ordering::equivalent;
    };
    if (auto c = compareOptional(backdropUrl, other.backdropUrl); c != 0) return c;
    if (auto c = compareOptional(romajiTitle, other.romajiTitle); c != 0) return c;
    return compareText(title, other.title);
}

bool isExcludedAnimeVideoSource(const QString &videoSourceId) {
    static const std::array<QString, 4> excluded{QStringLiteral("hades"), QStringLiteral("nereus"),
                                                 QStringLiteral("orion"), QStringLiteral("erebus")};
    return std::find(excluded.begin(), excluded.end(), videoSourceId) != excluded.end();
}

QList<AnimeCatalogPlanEntry> animeCatalogPlan(const QList<SourceDto> &sources) {
    QList<SourceDto> catalogues;
    for (const SourceDto &source : sources) {
        if (source.kind == QLatin1String("html") && source.enabled && source.mediaTypes.contains(QStringLiteral("anime"))) {
            catalogues.append(source);
        }
    }
    // Equal priorities keep their order in `sources`. This order becomes the slot order, and so
    // settles which match names the state.
    std::stable_sort(catalogues.begin(), catalogues.end(),
                     [](const SourceDto &a, const SourceDto &b) { return a.priority < b.priority; });

    QList<AnimeCatalogPlanEntry> plan;
    if (catalogues.isEmpty()) {
        for (const char *id : {"artemis", "demeter", "hestia", "dionysus"}) {
            const QString video = QString::fromLatin1(id);
            plan.append({video + kCatalogSuffix, std::nullopt, video});
        }
    } else {
        for (const SourceDto &source : catalogues) {
            plan.append({source.id, source, withoutFirstCatalogSuffix(source.id)});
        }
    }
    // The exclusion runs after the built-in fallback was decided: if "hades_catalog" is the only
    // enabled catalogue, the plan ends up empty and the built-in four are not used.
    plan.removeIf([](const AnimeCatalogPlanEntry &entry) { return isExcludedAnimeVideoSource(entry.videoResolverId); });
    return plan;
}

QString resolveAnimeCatalogTarget(const QList<SourceDto> &, const QString &videoResolverId) {
    // A listed catalogue of that name and the bare name are the same id.
    return videoResolverId + kCatalogSuffix;
}

// The parameters are values because the coroutine can outlive the caller's arguments; references
// could dangle after the first wait.
QCoro::Task<std::optional<AnimeProviderMatch>> lookupAnimeCatalogMatch(
    QString catalogId, std::shared_ptr<TavroEngineClient> engineClient, std::shared_ptr<HiAnimeService> animeService,
    std::optional<QString> romajiTitle, QString title, QString videoResolverId, Logger log) {
    if (!engineClient) co_return std::nullopt;
    try {
        EngineJson params = EngineJson::object();
        params["mode"] = "searchBestMatch";
        params["title"] = toStdString(title);
        if (romajiTitle) params["romajiTitle"] = toStdString(*romajiTitle);
        auto call = engineClient->invokeSource(catalogId, std::move(params));
        const EngineJson result = co_await std::move(call);
        if (!result.is_object()) co_return std::nullopt;
        const std::optional<QString> animeId = memberText(result, "id");
        if (!animeId || animeId->isEmpty()) co_return std::nullopt;
        const QString matchedTitle = memberText(result, "title").value_or(QString());
        if (animeService) animeService->registerCatalogMatch(*animeId, catalogId, matchedTitle);
        co_return AnimeProviderMatch{videoResolverId, *animeId, {}};
    } catch (const std::exception &error) {
        // Ending the error here lets queryCatalogue reach its countdown. An exception passing
        // through would leave `pending` too high, and the run could then finish only by budget and
        // a match.
        log.debug(QStringLiteral("[animeEpisodesProvider] Failed to query ") + catalogId + QStringLiteral(": ") +
                  QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// ---- the budgeted run ----

struct AnimeCatalogLookup::Run {
    // One slot for each plan entry; an empty one means no answer yet, no match or a failed query.
    std::vector<std::optional<AnimeProviderMatch>> slots;
    int pending = 0;
    bool budgetElapsed = false;
    bool fired = false;
    TimerHandle budget;
    Done done;

    void check() {
        if (fired) return;
        const bool anyMatch = std::any_of(slots.begin(), slots.end(), [](const auto &slot) { return slot.has_value(); });
        // Example with three catalogues: the budget passes with no match, so the run goes on; then
        // one match arrives, `pending` is 2, and the run finishes with that match alone.
        if (pending > 0 && !(budgetElapsed && anyMatch)) return;
        fired = true;
        budget.cancel();
        // `done` is moved out before it is called, so a callback that destroys the look-up, whose
        // destructor clears `done`, does not destroy the function being run.
        if (Done finish = std::exchange(done, {})) finish(stateFrom(slots));
    }
};

namespace {

QCoro::Task<> queryCatalogue(std::shared_ptr<AnimeCatalogLookup::Run> run, std::size_t index,
                             QCoro::Task<std::optional<AnimeProviderMatch>> query) {
    std::optional<AnimeProviderMatch> match = co_await std::move(query);
    if (match && !run->fired) run->slots[index] = std::move(match);
    // The countdown must come before check(): otherwise the last query would still see itself as
    // pending and the run might never finish.
    --run->pending;
    run->check();
}

} // namespace

AnimeCatalogLookup::AnimeCatalogLookup(Inputs inputs, Timers &timers, Logger log, Done done)
    : m_run(std::make_shared<Run>()) {
    m_run->done = std::move(done);
    m_run->slots.resize(std::size_t(inputs.plan.size()));
    // Slots and count are complete before the first query starts, because a query can end at once,
    // for instance without an engine. Counting up in the loop would let the first such query
    // finish the run.
    m_run->pending = int(inputs.plan.size());
    std::weak_ptr<Run> weak = m_run;
    for (qsizetype i = 0; i < inputs.plan.size(); ++i) {
        const AnimeCatalogPlanEntry &entry = inputs.plan[i];
        auto query = lookupAnimeCatalogMatch(entry.catalogId, inputs.engine, inputs.animeService, inputs.key.romajiTitle,
                                             inputs.key.title, entry.videoResolverId, log);
        fireAndForget(queryCatalogue(m_run, std::size_t(i), std::move(query)), log,
                      QStringLiteral("[animeEpisodesProvider] catalogue query"));
    }
    // An empty plan has no query that would call check(), so the empty result is delivered from
    // here.
    if (!m_run->fired && inputs.plan.isEmpty()) m_run->check();
    // A run that finished during the loop gets no timer, as nothing is left to wait for.
    if (!m_run->fired) {
        m_run->budget = timers.singleShot(inputs.budgetMs, [weak] {
            if (auto run = weak.lock()) {
                run->budgetElapsed = true;
                run->check();
            }
        });
    }
}

AnimeCatalogLookup::~AnimeCatalogLookup() {
    // Queries still running hold the Run; with `fired` set they leave the slots alone and check()
    // returns at once.
    m_run->fired = true;
    m_run->done = {};
    m_run->budget.cancel();
}

bool AnimeCatalogLookup::finished() const { return m_run->fired; }

std::optional<AnimeEpisodesState> AnimeCatalogLookup::stateFrom(
    const std::vector<std::optional<AnimeProviderMatch>> &slots) {
    AnimeEpisodesState state;
    bool any = false;
    for (const auto &slot : slots) {
        if (!slot) continue;
        if (!any) state.animeId = slot->id;
        any = true;
        // Sources "x_catalog" and "x" both serve "x". If both match, the later one stays in the
        // map while `animeId` keeps the earlier one's id.
        state.matches.insert(slot->sourceId, *slot);
    }
    if (!any) return std::nullopt;
    return state;
}

} // namespace tavro::app
