/*
 * Picks one stream out of several playback sources. Discovery workers ask the sources for variants
 * in parallel until a deadline, the engine then compares what they brought, and without an engine
 * answer the first variant in priority order is used. Two shorter entry points do the same for a
 * single source, one with the engine and one by priority alone. Each call carries a shared set of
 * session ids already claimed for closing, through which its coroutines agree on who closes what.
 * That state has no locks, so the coroutines and the timer must run on one thread. The selector
 * must be owned by a shared_ptr, because its coroutines hold it through shared_from_this().
 */
#include "features/player/race/stream_selector.h"

#include "features/player/playback/source_identities.h"
#include "features/player/playback/stream_checks.h"

#include <QHash>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <coroutine>
#include <utility>
#include <vector>

namespace tavro::app {

namespace {

// Both name tables are indexed by the enum's numeric value, so their order must follow the enum
// declarations.
constexpr std::array kStageNames = {"discovering", "probing", "verifying"};
constexpr std::array kStatusNames = {"pending", "probing", "ready", "failed"};

struct TimingRow {
    StreamSelectionSpeed speed;
    StreamSelectionTiming timing;
};
// The balanced row must stay second: StreamSelectionTiming::of falls back to index 1.
constexpr std::array kTimings = {
    TimingRow{StreamSelectionSpeed::fast, {5000, 2000}},
    TimingRow{StreamSelectionSpeed::balanced, {8000, 4000}},
    TimingRow{StreamSelectionSpeed::thorough, {20000, 8000}},
};

// The discovery deadline tick.
constexpr int kTickMs = 10;
// The engine's first stage never runs more than this many probes at once.
constexpr int kMaxStage1Concurrency = 16;

constexpr std::array<QStringView, 8> kImageSuffixes = {u".jpg", u".jpeg", u".png", u".gif",
                                                        u".webp", u".avif", u".bmp", u".svg"};

// Image URLs that a source's variants sometimes carry (posters, thumbnails) are no streams.
bool isImageUrl(const QString &url) {
    // Only the path is tested, so poster.JPG?w=300 counts as an image although the URL doesn't end
    // in the suffix. An unparsable URL yields an empty path and is kept as a stream.
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path().toLower() : QString();
    return std::any_of(kImageSuffixes.begin(), kImageSuffixes.end(),
                       [&](QStringView suffix) { return path.endsWith(suffix); });
}

TavroSelectionSpeed engineSpeed(StreamSelectionSpeed speed) {
    switch (speed) {
    case StreamSelectionSpeed::fast: return TavroSelectionSpeed::fast;
    case StreamSelectionSpeed::balanced: return TavroSelectionSpeed::balanced;
    case StreamSelectionSpeed::thorough: return TavroSelectionSpeed::thorough;
    }
    // Reached only by a value outside the enum; the switch has no default, which lets the compiler
    // warn about a new enumerator.
    return TavroSelectionSpeed::balanced;
}

// Rethrowing is the way to reach the message behind an exception_ptr. The pointer must not be
// null.
QString errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A one-shot signal a coroutine waits on; firing it before the wait lets the wait pass at once.
struct Signal {
    bool fired = false;
    // Room for one waiter: a second wait would overwrite the first handle, and that coroutine
    // would never resume.
    std::coroutine_handle<> waiter;
    void fire() {
        if (fired) return;
        fired = true;
        // resume() runs the waiter inside this call. The flag is set and the handle taken out
        // beforehand, so a nested fire() finds nothing to do.
        if (auto waiting = std::exchange(waiter, {})) waiting.resume();
    }
};
// Holds a plain pointer, so the signal must outlive the wait. enumerateVariants ensures this by
// keeping its shared_ptr to the Discovery that contains it.
struct SignalAwaiter {
    Signal *signal;
    bool await_ready() const noexcept { return signal->fired; }
    void await_suspend(std::coroutine_handle<> waiting) { signal->waiter = waiting; }
    void await_resume() const noexcept {}
};

} // namespace

QString textForm(StreamSelectionStage stage) {
    return QStringLiteral("StreamSelectionStage.") + QLatin1String(kStageNames[std::size_t(stage)]);
}

QString textForm(SourceProbeStatus status) {
    return QStringLiteral("SourceProbeStatus.") + QLatin1String(kStatusNames[std::size_t(status)]);
}

StreamSelectionTiming StreamSelectionTiming::of(StreamSelectionSpeed speed) {
    for (const TimingRow &row : kTimings) {
        if (row.speed == speed) return row.timing;
    }
    return kTimings[1].timing;
}

qint64 StreamSelectionTiming::discoveryDeadlineMs() const {
    // Discovery gets the budget minus the reserve for probing, but at least half of the budget. A
    // budget of 8000 with a reserve of 2000 gives 6000; with a reserve of 6000 it gives 4000, not
    // 2000.
    return std::max(totalBudgetMs - probeReserveMs, totalBudgetMs / 2);
}

// Sources with the same label get the same key and therefore share one status entry.
QString sourceDisplayKey(const PlaybackSource &source) { return source.label.isEmpty() ? source.id : source.label; }

// ---- statuses ---------------------------------------------------------------------------------------

struct SourceStatusMap::Data {
    // A list rather than a hash, so keys(), toString() and comparison follow the order of the
    // sources; lookups scan it.
    QList<std::pair<QString, SourceProbeStatus>> entries;
    QHash<QString, QString> aliases;
};

// The data sits behind a shared pointer, so copies of a map share it and compare equal by pointer
// alone.
SourceStatusMap::SourceStatusMap(QList<std::pair<QString, SourceProbeStatus>> statuses,
                                 QHash<QString, QString> aliases)
    : m_data(std::make_shared<Data>(Data{std::move(statuses), std::move(aliases)})) {}

std::optional<SourceProbeStatus> SourceStatusMap::value(const QString &key) const {
    if (!m_data) return std::nullopt;
    const auto find = [&](const QString &displayKey) -> std::optional<SourceProbeStatus> {
        for (const auto &[name, status] : m_data->entries) {
            if (name == displayKey) return status;
        }
        return std::nullopt;
    };
    // A display key wins over an alias: if one source is labelled A and another has the id A,
    // asking for A gives the status of the first. An alias is followed one step only.
    if (auto direct = find(key)) return direct;
    const auto alias = m_data->aliases.constFind(key);
    return alias == m_data->aliases.cend() ? std::nullopt : find(*alias);
}

bool SourceStatusMap::containsKey(const QString &key) const { return value(key).has_value(); }

QStringList SourceStatusMap::keys() const {
    QStringList keys;
    for (const auto &entry : entries()) keys.append(entry.first);
    return keys;
}

const QList<std::pair<QString, SourceProbeStatus>> &SourceStatusMap::entries() const {
    // A default-constructed map has no data, and a reference must still point to something that
    // outlives the call.
    static const QList<std::pair<QString, SourceProbeStatus>> none;
    return m_data ? m_data->entries : none;
}

int SourceStatusMap::size() const { return int(entries().size()); }

QString SourceStatusMap::toString() const {
    QStringList parts;
    for (const auto &[key, status] : entries()) parts.append(key + QStringLiteral(": ") + textForm(status));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

bool operator==(const SourceStatusMap &a, const SourceStatusMap &b) {
    // The cheap test comes first. Otherwise the entries must match in order as well as content,
    // and the aliases too, with missing data counting as empty.
    if (a.m_data == b.m_data) return true;
    if (a.entries() != b.entries()) return false;
    const QHash<QString, QString> none;
    return (a.m_data ? a.m_data->aliases : none) == (b.m_data ? b.m_data->aliases : none);
}

QString StreamSelectionProgress::toString() const {
    // The active key and the statuses go in through one arg() call, so a source name containing %1
    // is not mistaken for a placeholder.
    return QStringLiteral("StreamSelectionProgress(%1, %2/%3, active: %4, statuses: %5)")
        .arg(textForm(stage))
        .arg(completed)
        .arg(total)
        .arg(active.value_or(QStringLiteral("null")), statuses.toString());
}

QString StreamSelectionOutcome::toString() const {
    // An unknown height prints as ?p. 3145728 bytes per second print as 3.00 MB/s.
    return QStringLiteral("StreamSelectionOutcome(%1, %2p, %3 MB/s, degraded: %4)")
        .arg(variant.sourceId, variant.height ? QString::number(*variant.height) : QStringLiteral("?"),
             QString::number(bytesPerSec / 1048576.0, 'f', 2), degraded ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- the race's shared state --------------------------------------------------------------------------

// What one call keeps: its statuses by display key and the engine sessions it has closed.
struct StreamSelector::Race {
    QList<std::pair<QString, SourceProbeStatus>> statuses;
    QHash<QString, QString> aliases;
    // Index into `statuses` of each source.
    std::vector<int> slotOf;
    // Shared separately from the race, because the closing coroutines take just this set and keep
    // it alive on their own.
    std::shared_ptr<QSet<QString>> closed = std::make_shared<QSet<QString>>();
    StreamSelectionProgressCallback onProgress;

    // Gives each distinct display key one pending entry and points each source to it. Labels
    // Alpha, Alpha, Beta give two entries and slotOf {0, 0, 1}. Ids and labels both become
    // aliases, so a status can be asked for by either.
    explicit Race(const QList<PlaybackSource> &sources) {
        QHash<QString, int> index;
        slotOf.reserve(std::size_t(sources.size()));
        for (const PlaybackSource &source : sources) {
            const QString key = sourceDisplayKey(source);
            auto found = index.constFind(key);
            if (found == index.cend()) {
                found = index.insert(key, int(statuses.size()));
                statuses.append({key, SourceProbeStatus::pending});
            }
            slotOf.push_back(*found);
            aliases.insert(source.id, key);
            aliases.insert(source.label, key);
        }
    }
    // Takes the source's index in the options, not in the status list. For sources that share a
    // key the last write shows.
    void setStatus(int source, SourceProbeStatus status) { statuses[slotOf[std::size_t(source)]].second = status; }
    SourceProbeStatus status(int source) const { return statuses[slotOf[std::size_t(source)]].second; }
    QString keyOf(int source) const { return statuses[slotOf[std::size_t(source)]].first; }
    SourceStatusMap snapshot() const { return SourceStatusMap(statuses, aliases); }
    // The callback gets its own snapshot, so it may keep the progress object while the race goes
    // on changing statuses.
    void emit(StreamSelectionStage stage, int completed, int total, std::optional<QString> active = {}) const {
        if (!onProgress) return;
        onProgress(StreamSelectionProgress{stage, completed, total, snapshot(), std::move(active)});
    }
};

// Discovery's state, shared by its workers, its tick and the race that waits for it.
struct StreamSelector::Discovery {
    struct Slot {
        // taken means the result went to the race, discarded that its sessions are to be closed. A
        // slot gets at most one of the two, so its sessions have one party responsible for them.
        QList<StreamVariant> result;
        bool finished = false;
        bool taken = false;
        bool discarded = false;
    };
    // Sized once before the workers start. They hold references to their slots across suspensions,
    // which resizing would break.
    std::vector<Slot> slots;
    // The next source nobody has claimed yet.
    int next = 0;
    // Late results count as well, since it rises before the worker looks at over.
    int finishedCount = 0;
    // Once set, workers claim no further source and close what they still receive.
    bool over = false;
    Signal completion;
    qint64 deadlineMs = 0;
    CancelToken cancelToken;
    std::shared_ptr<Race> race;
};

// ---- the selector ---------------------------------------------------------------------------------------

StreamSelector::StreamSelector(AppContainer &container, StreamSelectorOptions options)
    : m_container(container),
      m_options(std::move(options)),
      m_processorCount(m_options.processorCount.value_or(QThread::idealThreadCount())),
      m_deviceTier(m_options.deviceTier.value_or(ui::DeviceFormFactor::deviceTier())),
      m_concurrency(std::max(1, enumerationConcurrencyFor(m_processorCount, m_deviceTier))) {}

StreamSelector::~StreamSelector() = default;

// Asks the source for its variants and, if that throws or yields nothing, for a single stream.
// Failures of the source end as an empty list, not as an exception, so callers read empty as
// failed. If variants came but all were images, the answer is empty too, without trying the single
// stream.
QCoro::Task<QList<StreamVariant>> StreamSelector::variantsUnchecked(PlaybackSource source, int rank,
                                                                    std::shared_ptr<QSet<QString>> closed) {
    // The coroutine may be suspended when the last outside owner lets go; this reference keeps the
    // selector alive until it ends. The other coroutines here do the same.
    auto self = shared_from_this();
    if (source.variants) {
        QList<StreamVariant> offered;
        try {
            auto asking = source.variants(m_options.episodeIndex);
            offered = co_await std::move(asking);
        } catch (...) {
            offered.clear();
        }
        if (!offered.isEmpty()) {
            QList<StreamVariant> kept;
            QList<StreamVariant> dropped;
            kept.reserve(offered.size());
            for (StreamVariant &variant : offered) {
                if (isImageUrl(variant.url)) {
                    dropped.append(std::move(variant));
                    continue;
                }
                // Id, label and rank are set here whatever the source filled in, because
                // winnerVariant later matches by source id.
                variant.sourceId = source.id;
                variant.label = source.label;
                variant.priorityRank = rank;
                kept.append(std::move(variant));
            }
            // A session that came with a picture instead of a stream is nobody's to close but ours.
            if (!dropped.isEmpty()) {
                auto closing = closeEnumeratedSessions(std::move(dropped), std::nullopt, closed);
                co_await std::move(closing);
            }
            co_return kept;
        }
    }
    QList<StreamVariant> resolved;
    try {
        StreamVariant variant;
        // The detailed resolver goes first, as it also brings a subtitle list; the plain one is
        // asked only if the detailed one is absent, not if it fails.
        if (source.resolveDetailed) {
            auto resolving = source.resolveDetailed(m_options.episodeIndex);
            const DetailedResolveResult result = co_await std::move(resolving);
            variant.url = result.url;
            variant.headers = result.headers;
            variant.subtitlesUrl = result.subtitlesUrl;
            variant.malId = result.malId;
            variant.sessionId = result.sessionId;
            variant.subtitles = result.subtitles;
        } else if (source.resolve) {
            auto resolving = source.resolve(m_options.episodeIndex);
            const PlaybackResolveResult result = co_await std::move(resolving);
            variant.url = result.url;
            variant.headers = result.headers;
            variant.subtitlesUrl = result.subtitlesUrl;
            variant.malId = result.malId;
            variant.sessionId = result.sessionId;
        } else {
            co_return resolved;
        }
        variant.sourceId = source.id;
        variant.label = source.label;
        variant.priorityRank = rank;
        resolved.append(std::move(variant));
    } catch (...) {
        resolved.clear();
    }
    co_return resolved;
}

// Works in two passes. The first picks the ids and marks them without suspending, so two
// coroutines sharing the set can't both claim one session. The second closes them one after the
// other, and a failure is logged without stopping the rest.
QCoro::Task<> StreamSelector::closeEnumeratedSessions(QList<StreamVariant> variants,
                                                      std::optional<QString> keepSessionId,
                                                      std::shared_ptr<QSet<QString>> closed) {
    auto self = shared_from_this();
    const auto engine = m_options.engine;
    // Without an engine nothing is marked as closed either.
    if (!engine) co_return;
    QStringList toClose;
    for (const StreamVariant &variant : variants) {
        if (!variant.sessionId || variant.sessionId->isEmpty()) continue;
        const QString &id = *variant.sessionId;
        // The kept session isn't marked, so a later call with the same set can still close it.
        if (keepSessionId && id == *keepSessionId) continue;
        if (closed) {
            if (closed->contains(id)) continue;
            // Marked before the close is attempted, so a failed close isn't repeated within the
            // same call. It also drops ids that several variants share.
            closed->insert(id);
        }
        toClose.append(id);
    }
    for (const QString &id : toClose) {
        std::exception_ptr failure;
        try {
            auto closing = engine->closeSession(id);
            co_await std::move(closing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            m_container.log().debug(QStringLiteral("[STREAMSEL] close enumerated session ") + id +
                                    QStringLiteral(" failed: ") + errorText(failure));
        }
    }
}

// Runs the workers, waits for completion, deadline or cancellation, and gathers the results in
// source order, whatever order they arrived in. Cancellation leaves as
// StreamProbeCancelledException, after the sessions gathered so far are closed.
QCoro::Task<QList<StreamVariant>> StreamSelector::enumerateVariants(CancelToken cancelToken,
                                                                    std::shared_ptr<Race> race, qint64 deadlineMs) {
    auto self = shared_from_this();
    const int sourceCount = int(m_options.sources.size());
    // Sent ahead of the cancellation and empty checks, so a listener sees the initial statuses in
    // each case.
    race->emit(StreamSelectionStage::discovering, 0, sourceCount);
    if (cancelToken.isCancelled()) throw StreamProbeCancelledException();
    if (sourceCount == 0) co_return QList<StreamVariant>();

    auto discovery = std::make_shared<Discovery>();
    discovery->slots.resize(std::size_t(sourceCount));
    discovery->deadlineMs = deadlineMs;
    discovery->cancelToken = cancelToken;
    discovery->race = race;

    Clock &clock = m_container.clock();
    // Weak, so that the timer callback doesn't keep the discovery alive.
    std::weak_ptr<Discovery> ticking = discovery;
    TimerHandle tick = m_container.timers().periodic(kTickMs, [ticking, &clock] {
        auto state = ticking.lock();
        if (!state) return;
        // Workers can't notice the deadline or a cancellation while they await a source. Without
        // this tick a source that never answers would hold up the race for good.
        if (state->cancelToken.isCancelled() || clock.monotonicMs() >= state->deadlineMs) {
            state->over = true;
            state->completion.fire();
        }
    });

    m_container.log().debug(QStringLiteral("[STREAMSEL] enumeration concurrency=%1 tier=%2 processors=%3 sources=%4")
                                .arg(m_concurrency)
                                .arg(m_deviceTier == ui::DeviceTier::television ? QStringLiteral("television")
                                                                                : QStringLiteral("desktop"))
                                .arg(m_processorCount)
                                .arg(sourceCount));

    // No more workers than sources: with a concurrency of 6 and 4 sources, 4 start.
    const int workers = std::min(m_concurrency, sourceCount);
    // A QCoro task starts running when it is called, so sources that answer without suspending may
    // finish here, before the wait below. The signal remembers that it fired.
    for (int i = 0; i < workers; ++i) {
        auto working = runWorker(discovery);
        (void)working;  // detached: it ends on its own, its state is shared
    }

    SignalAwaiter waiting{&discovery->completion};
    co_await waiting;
    tick.cancel();

    // Still false when all sources finished in time. From here on a worker that returns late
    // closes its own sessions.
    discovery->over = true;
    QList<StreamVariant> result;
    if (!cancelToken.isCancelled()) {
        bool anyLate = false;
        for (int i = 0; i < sourceCount; ++i) {
            auto &slot = discovery->slots[std::size_t(i)];
            // Taking happens without a suspension between the check and the mark, so no worker can
            // discard the slot in between.
            if (slot.finished && !slot.discarded) {
                slot.taken = true;
                result.append(slot.result);
            } else if (!slot.finished) {
                // Covers sources still being asked and those no worker got to.
                race->setStatus(i, SourceProbeStatus::failed);
                anyLate = true;
            }
        }
        // With 5 sources and 3 finished at the deadline, this reports 3/5 with the other two as
        // failed.
        if (anyLate) race->emit(StreamSelectionStage::discovering, discovery->finishedCount, sourceCount);
        co_return result;
    }
    QList<StreamVariant> gathered;
    for (auto &slot : discovery->slots) {
        if (slot.finished && !slot.taken && !slot.discarded) {
            // Marked before the closing below suspends. Slots that are unfinished now are left to
            // their workers.
            slot.discarded = true;
            gathered.append(slot.result);
        }
    }
    auto closing = closeEnumeratedSessions(std::move(gathered), std::nullopt, race->closed);
    co_await std::move(closing);
    throw StreamProbeCancelledException();
}

// Claims one source after another until none is left, time is up or the race is over. Results go
// into the shared slot, and the worker that completes the last source wakes enumerateVariants.
QCoro::Task<> StreamSelector::runWorker(std::shared_ptr<Discovery> discovery) {
    auto self = shared_from_this();
    const int sourceCount = int(m_options.sources.size());
    Clock &clock = m_container.clock();
    try {
        while (!discovery->over && !discovery->cancelToken.isCancelled()) {
            // The tick comes only every 10 ms, so the clock is read again to keep from starting a
            // source just past the deadline.
            if (clock.monotonicMs() >= discovery->deadlineMs) break;
            if (discovery->next >= sourceCount) break;
            // Reading and advancing happen without a suspension, so no two workers get the same
            // source.
            const int index = discovery->next++;
            Race &race = *discovery->race;
            const QString key = race.keyOf(index);
            race.setStatus(index, SourceProbeStatus::probing);
            race.emit(StreamSelectionStage::discovering, discovery->finishedCount, sourceCount, key);

            // The source's position in the options is its priority rank.
            auto asking = variantsUnchecked(m_options.sources[index], index, race.closed);
            QList<StreamVariant> variants = co_await std::move(asking);
            auto &slot = discovery->slots[std::size_t(index)];
            slot.result = std::move(variants);
            slot.finished = true;
            ++discovery->finishedCount;

            // The race may have ended during the await above, so this is checked before the status
            // changes; otherwise a late answer would overwrite the failed status already reported.
            if (discovery->over) {
                // Too late for this race: what the source brought is closed here.
                if (!slot.taken && !slot.discarded) {
                    slot.discarded = true;
                    auto closing = closeEnumeratedSessions(slot.result, std::nullopt, race.closed);
                    co_await std::move(closing);
                }
                discovery->completion.fire();
                break;
            }
            // An empty result stands for every kind of failure, since variantsUnchecked doesn't
            // pass exceptions on from the source.
            race.setStatus(index, slot.result.isEmpty() ? SourceProbeStatus::failed : SourceProbeStatus::ready);
            race.emit(StreamSelectionStage::discovering, discovery->finishedCount, sourceCount, key);
            // This resumes the waiting enumerateVariants inside the call, so the last progress
            // must be sent before it.
            if (discovery->finishedCount == sourceCount) discovery->completion.fire();
        }
    } catch (const std::exception &error) {
        m_container.log().debug(QStringLiteral("[STREAMSEL] discovery worker failed: ") + QString::fromUtf8(error.what()));
        // An exception here, for example from the progress callback, ends discovery for all
        // workers. The wait still has to be released; results finished by then are used.
        discovery->over = true;
        discovery->completion.fire();
    }
}

// Lets the engine compare the variants and turns its answer into an outcome. Empty means no
// engine, no variants or a cancellation; an engine exception goes through to the caller.
QCoro::Task<std::optional<StreamSelectionOutcome>> StreamSelector::selectWithEngine(
    QList<StreamVariant> variants, std::shared_ptr<QSet<QString>> closed, std::optional<CancelToken> cancelToken,
    std::optional<qint64> remainingBudgetMs) {
    auto self = shared_from_this();
    const auto engine = m_options.engine;
    if (!engine || variants.isEmpty()) co_return std::nullopt;

    SelectFastestRequest request;
    request.sources = toDtos(variants);
    request.speed = engineSpeed(m_options.streamSelectionSpeed);
    request.preferredResolution = m_options.preferredHeight;
    // With a concurrency of 24 the engine is asked for 16.
    request.stage1Concurrency = std::min(m_concurrency, kMaxStage1Concurrency);
    // quickCheck passes no budget, select() what is left of its own.
    request.budgetMs = remainingBudgetMs;
    // The engine's own progress isn't passed on; select() reports the stages itself.
    request.onProgress = [](int, int) {};
    auto selecting = engine->selectFastestStream(std::move(request));
    const SelectionOutcome answer = co_await std::move(selecting);

    if (cancelToken && cancelToken->isCancelled()) {
        // The dialog went while the engine worked: the session it opened for the winner is ours to close.
        if (answer.sessionId && !answer.sessionId->isEmpty() && !closed->contains(*answer.sessionId)) {
            // Marked before closing, so that the cleanup in select() skips this session if a
            // variant carries it too.
            closed->insert(*answer.sessionId);
            try {
                auto closing = engine->closeSession(*answer.sessionId);
                co_await std::move(closing);
            } catch (...) {
            }
        }
        co_return std::nullopt;
    }
    StreamSelectionOutcome outcome;
    // Searches the full list, not the deduplicated one that went to the engine.
    outcome.variant = winnerVariant(variants, answer);
    outcome.degraded = answer.degraded;
    outcome.bytesPerSec = answer.bytesPerSec;
    outcome.sessionId = answer.sessionId;
    co_return outcome;
}

// The engine gets each URL once. If two sources offer the same URL, the first in the list stands
// for both.
QList<StreamVariantDto> StreamSelector::toDtos(const QList<StreamVariant> &variants) {
    QList<StreamVariantDto> dtos;
    dtos.reserve(variants.size());
    QSet<QString> seen;
    seen.reserve(variants.size());
    for (const StreamVariant &variant : variants) {
        if (seen.contains(variant.url)) continue;
        seen.insert(variant.url);
        StreamVariantDto dto;
        dto.sourceId = variant.sourceId;
        dto.url = variant.url;
        dto.headers = variant.headers;
        dto.height = variant.height;
        dto.declaredBandwidthBps = variant.declaredBandwidthBps;
        dto.priorityRank = variant.priorityRank;
        dto.proxyDecoderId = variant.proxyDecoderId;
        dto.proxyParams = variant.proxyParams;
        dtos.append(std::move(dto));
    }
    return dtos;
}

// Finds the variant behind the engine's answer in three steps: same source and either URL, then
// the upstream URL under any source, then a variant built from the answer alone. The order matters
// because two sources may offer the same URL.
StreamVariant StreamSelector::winnerVariant(const QList<StreamVariant> &variants, const SelectionOutcome &answer) const {
    const StreamVariant *found = nullptr;
    for (const StreamVariant &variant : variants) {
        if (variant.sourceId == answer.sourceId && (variant.url == answer.upstreamUrl || variant.url == answer.url)) {
            found = &variant;
            break;
        }
    }
    if (!found) {
        for (const StreamVariant &variant : variants) {
            if (variant.url == answer.upstreamUrl) {
                found = &variant;
                break;
            }
        }
    }
    // The copy keeps the variant's other details but takes the engine's URL and session.
    if (found) return found->copyWith(answer.url, answer.sessionId);

    StreamVariant synthetic;
    synthetic.sourceId = answer.sourceId;
    // The id serves as label unless the source is found among the options.
    synthetic.label = answer.sourceId;
    for (const PlaybackSource &source : m_options.sources) {
        if (source.id == answer.sourceId) {
            synthetic.label = source.label;
            break;
        }
    }
    synthetic.url = answer.url;
    synthetic.height = answer.height;
    synthetic.sessionId = answer.sessionId;
    synthetic.priorityRank = 0;
    return synthetic;
}

// Logs one line per selection. Without an outcome it shows source none, not degraded and 0.00.
void StreamSelector::emitTelemetry(const std::optional<StreamSelectionOutcome> &outcome, qint64 startMs,
                                   int variantCount) const {
    const qint64 totalMs = m_container.clock().monotonicMs() - startMs;
    m_container.log().debug(
        QStringLiteral("[STREAMSEL] label=%1 speed=%2 source=%3 degraded=%4 mbps=%5 totalMs=%6 sources=%7 variants=%8")
            .arg(m_options.telemetryLabel.value_or(QString()), storageName(m_options.streamSelectionSpeed),
                 outcome ? outcome->variant.sourceId : QStringLiteral("none"),
                 outcome && outcome->degraded ? QStringLiteral("true") : QStringLiteral("false"),
                 QString::number(outcome ? outcome->bytesPerSec / 1048576.0 : 0.0, 'f', 2))
            .arg(totalMs)
            .arg(m_options.sources.size())
            .arg(variantCount));
}

// Runs discovery and then the engine within one time budget. It ends with an outcome, with nothing
// if no variant was found or the caller cancelled, or by rethrowing an unexpected error, and
// writes telemetry in each case. On success the sessions of the losing variants are closed before
// it returns.
QCoro::Task<std::optional<StreamSelectionOutcome>> StreamSelector::select(CancelToken cancelToken,
                                                                          StreamSelectionProgressCallback onProgress) {
    auto self = shared_from_this();
    const qint64 startMs = m_container.clock().monotonicMs();
    auto race = std::make_shared<Race>(m_options.sources);
    race->onProgress = std::move(onProgress);
    QList<StreamVariant> variants;
    // A token cancelled beforehand skips discovery altogether and goes straight to the cleanup
    // below.
    bool cancelled = cancelToken.isCancelled();
    std::optional<StreamSelectionOutcome> outcome;
    std::exception_ptr failure;

    try {
        if (!cancelled) {
            const StreamSelectionTiming timing = StreamSelectionTiming::of(m_options.streamSelectionSpeed);
            try {
                // The deadline is an absolute monotonic time counted from the start of the call,
                // not from the start of discovery.
                auto discovering = enumerateVariants(cancelToken, race, startMs + timing.discoveryDeadlineMs());
                variants = co_await std::move(discovering);
            } catch (const StreamProbeCancelledException &) {
                cancelled = true;
            }
            if (!cancelled && variants.isEmpty()) {
                emitTelemetry(std::nullopt, startMs, 0);
                co_return std::nullopt;
            }
            if (!cancelled) {
                const int total = int(variants.size());
                race->emit(StreamSelectionStage::probing, 0, total);
                const qint64 elapsed = m_container.clock().monotonicMs() - startMs;
                // The engine gets what discovery left over: 8000 ms in total with 3000 used leaves
                // 5000. An overrun gives 0, not a negative budget.
                const qint64 remaining = std::max<qint64>(0, timing.totalBudgetMs - elapsed);
                std::optional<StreamSelectionOutcome> answer;
                try {
                    auto selecting = selectWithEngine(variants, race->closed, cancelToken, remaining);
                    answer = co_await std::move(selecting);
                } catch (...) {
                    // An engine failure counts as no answer, so the viewer still gets a stream by
                    // priority below.
                    answer.reset();
                }
                // Checked again because the token may have been cancelled during the await.
                // selectWithEngine returns empty then, which must not be taken for a missing
                // answer and lead to the fallback.
                if (cancelToken.isCancelled()) {
                    cancelled = true;
                } else {
                    race->emit(StreamSelectionStage::verifying, total, total);
                    if (answer) {
                        outcome = std::move(answer);
                    } else {
                        // variants isn't empty here, so first() is valid. The fallback is marked
                        // degraded with a speed of 0, since nothing was measured.
                        const QList<StreamVariant> ordered =
                            prioritizeVariantsForProbing(variants, m_options.preferredHeight);
                        outcome = StreamSelectionOutcome{ordered.first(), true, 0, std::nullopt};
                    }
                    // Closes the sessions of all variants but the one the outcome owns, which goes
                    // to the caller.
                    auto closing = closeEnumeratedSessions(variants, outcome->ownedSessionId(), race->closed);
                    co_await std::move(closing);
                    emitTelemetry(outcome, startMs, total);
                    co_return outcome;
                }
            }
        }
        // Cancelled: nothing is handed over, so every session the race knows of is closed.
        auto closing = closeEnumeratedSessions(variants, std::nullopt, race->closed);
        // If discovery itself was cancelled the list is empty, as enumerateVariants has closed its
        // sessions already; after a cancelled engine run it holds all variants.
        co_await std::move(closing);
        emitTelemetry(std::nullopt, startMs, 0);
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    emitTelemetry(std::nullopt, startMs, 0);
    std::rethrow_exception(failure);
}

// Asks each source whose memory key or id matches, one after another and without a deadline. The
// rank counts within the matches, so the first one gets 0 wherever it stands in the options.
QCoro::Task<QList<StreamVariant>> StreamSelector::matchingVariants(QString sourceKey,
                                                                   std::shared_ptr<QSet<QString>> closed) {
    auto self = shared_from_this();
    QList<PlaybackSource> matching;
    for (const PlaybackSource &source : m_options.sources) {
        if (source.memoryKey() == sourceKey || source.id == sourceKey) matching.append(source);
    }
    QList<StreamVariant> variants;
    for (int rank = 0; rank < matching.size(); ++rank) {
        auto asking = variantsUnchecked(matching[rank], rank, closed);
        const QList<StreamVariant> found = co_await std::move(asking);
        variants.append(found);
    }
    co_return variants;
}

// Tries one source through the engine and accepts only an undegraded winner. Anything else returns
// empty with the sessions closed, so the caller has nothing to clean up.
QCoro::Task<std::optional<StreamSelectionOutcome>> StreamSelector::quickCheck(QString sourceKey) {
    auto self = shared_from_this();
    auto closed = std::make_shared<QSet<QString>>();
    auto gathering = matchingVariants(sourceKey, closed);
    const QList<StreamVariant> variants = co_await std::move(gathering);
    if (variants.isEmpty()) co_return std::nullopt;

    std::optional<StreamSelectionOutcome> outcome;
    bool failed = false;
    try {
        auto selecting = selectWithEngine(variants, closed, std::nullopt, std::nullopt);
        outcome = co_await std::move(selecting);
    } catch (...) {
        // The cleanup needs co_await, which C++ doesn't allow inside a catch handler, so the
        // failure is only noted here.
        failed = true;
    }
    if (!failed && outcome && !outcome->degraded) {
        // The winner's session stays open and passes to the caller with the outcome.
        auto closing = closeEnumeratedSessions(variants, outcome->ownedSessionId(), closed);
        co_await std::move(closing);
        co_return outcome;
    }
    auto closing = closeEnumeratedSessions(variants, std::nullopt, closed);
    co_await std::move(closing);
    // The engine may have opened a session that none of the variants carries. The call above
    // didn't see it, so the refused winner is put into a list of its own and closed the same way.
    if (outcome && outcome->sessionId && !outcome->sessionId->isEmpty() && !closed->contains(*outcome->sessionId)) {
        QList<StreamVariant> own;
        own.append(outcome->variant);
        own.last().sessionId = outcome->sessionId;
        auto closingOwn = closeEnumeratedSessions(std::move(own), std::nullopt, closed);
        co_await std::move(closingOwn);
    }
    co_return std::nullopt;
}

// Chooses by priority and preferred height alone, without asking the engine, so the result says
// nothing about speed.
QCoro::Task<std::optional<StreamVariant>> StreamSelector::bestVariantFor(QString sourceKey) {
    auto self = shared_from_this();
    auto closed = std::make_shared<QSet<QString>>();
    auto gathering = matchingVariants(sourceKey, closed);
    const QList<StreamVariant> variants = co_await std::move(gathering);
    if (variants.isEmpty()) co_return std::nullopt;
    const QList<StreamVariant> ordered = prioritizeVariantsForProbing(variants, m_options.preferredHeight);
    StreamVariant best = ordered.first();
    // The chosen variant's session stays open for the caller; if it has none, all the others are
    // closed without exception.
    auto closing = closeEnumeratedSessions(variants, best.sessionId, closed);
    co_await std::move(closing);
    co_return best;
}

} // namespace tavro::app
