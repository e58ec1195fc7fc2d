#pragma once
// The fastest-stream race: StreamSelector races the playback sources of one title (one episode) for the
// fastest acceptable stream.
//
//  1. Discovery collects every source's stream variants, several sources at a time (`concurrency`), until
//     the speed's discovery deadline (fast 3 s, balanced 4 s, thorough 12 s after the start).
//  2. The speed test hands every distinct variant to the engine's stream selection with the rest of the
//     speed's total budget (5 s, 8 s, 20 s).
//  3. Verification maps the engine's winner back onto its variant; when the engine fails or is absent the
//     first variant of the probing order plays, marked degraded.
//
// How the player uses it:
//
//   // one selector per race (or per quickCheck / bestVariantFor), built with std::make_shared
//   auto selector = std::make_shared<StreamSelector>(container, StreamSelectorOptions{
//       .engine = engine, .episodeIndex = index, .preferredHeight = 1080, .sources = sources,
//       .streamSelectionSpeed = speed, .telemetryLabel = mediaType + u':' + title});
//   // the race runs inside its dialog (fastest_stream_dialog.h):
//   std::optional<StreamSelectionOutcome> won = co_await openFastestStreamDialog(container, {.selector = selector, ...});
//   // or without the dialog:
//   std::optional<StreamSelectionOutcome> confirmed = co_await selector->quickCheck(key);
//   std::optional<StreamVariant> best = co_await selector->bestVariantFor(key);
//
// Engine proxy sessions: every call closes, exactly once, each session of the variants it gathered,
// except the one it hands over (the outcome's `sessionId`, else its variant's; a returned variant's own
// session), which then belongs to the caller. Late answers after the discovery deadline, and the answer of
// an engine call that finishes after cancellation, are closed by the race itself.
//
// Everything runs on the UI thread's event loop; the clock and the 10 ms deadline tick come from the
// container, so tests run races in fake time. Tests substitute testing/fake_stream_selector.h.

#include "content/playback_source.h"
#include "core/app_container.h"
#include "core/cancel_token.h"
#include "core/models/app_settings.h"
#include "tavro_engine/tavro_engine_client.h"
#include "ui/focus/back_event_gate.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavro::app {

enum class StreamSelectionStage { discovering, probing, verifying };
enum class SourceProbeStatus {
    pending,  // not started
    probing,  // its variants are being fetched
    ready,    // it gave at least one variant
    failed,   // it gave none, failed, or did not finish before the deadline
};
// "StreamSelectionStage.discovering", "SourceProbeStatus.ready" ...
QString textForm(StreamSelectionStage stage);
QString textForm(SourceProbeStatus status);

// The constant time budget of a speed: the whole race's budget and the part kept back for the engine.
struct StreamSelectionTiming {
    qint64 totalBudgetMs = 0;
    qint64 probeReserveMs = 0;

    static StreamSelectionTiming of(StreamSelectionSpeed speed);
    // Discovery ends this long after the start: the larger of total − reserve and half the total.
    qint64 discoveryDeadlineMs() const;
    friend bool operator==(const StreamSelectionTiming &, const StreamSelectionTiming &) = default;
};

// A source's key in the statuses: its label, or its id when the label is empty.
QString sourceDisplayKey(const PlaybackSource &source);

// The statuses of a race's sources, read-only: keyed by display key (in source order), and also readable
// under each source's id and label (aliases; for equal ids or labels the later source wins). There is no
// way to modify it.
class SourceStatusMap {
public:
    SourceStatusMap() = default;
    // `statuses` in source order, `aliases` from id or label to display key.
    SourceStatusMap(QList<std::pair<QString, SourceProbeStatus>> statuses, QHash<QString, QString> aliases);

    // The status under a display key or an alias; nothing for any other key.
    std::optional<SourceProbeStatus> value(const QString &key) const;
    bool containsKey(const QString &key) const;
    // The display keys, in source order.
    QStringList keys() const;
    const QList<std::pair<QString, SourceProbeStatus>> &entries() const;
    int size() const;
    bool isEmpty() const { return size() == 0; }
    // "{Rerezo: SourceProbeStatus.ready, Dezo: SourceProbeStatus.failed}"
    QString toString() const;
    friend bool operator==(const SourceStatusMap &a, const SourceStatusMap &b);

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

// One report of a race's progress. In the discovering stage `completed` / `total` count sources (finished
// of all); in the probing and verifying stages they count variants (0 of all, then all of all).
struct StreamSelectionProgress {
    StreamSelectionStage stage = StreamSelectionStage::discovering;
    int completed = 0;
    int total = 0;
    // A snapshot taken when the progress was made.
    SourceStatusMap statuses;
    // The display key of the source a discovery worker has just started or finished.
    std::optional<QString> active;

    // "StreamSelectionProgress(<stage>, <completed>/<total>, active: <active>, statuses: <statuses>)"
    QString toString() const;
    friend bool operator==(const StreamSelectionProgress &, const StreamSelectionProgress &) = default;
};

// What a race gives the player.
struct StreamSelectionOutcome {
    // The stream to play (its url is the engine proxy's local URL when the engine opened a session).
    StreamVariant variant;
    // No candidate met the engine's speed requirement, or the engine gave no answer.
    bool degraded = false;
    // Measured throughput; 0 when not measured.
    double bytesPerSec = 0;
    // The engine proxy session that now belongs to the caller.
    std::optional<QString> sessionId;

    // The one session the caller now owns: `sessionId`, else the variant's.
    std::optional<QString> ownedSessionId() const { return sessionId ? sessionId : variant.sessionId; }
    // "StreamSelectionOutcome(<source id>, <height>p, <MB/s with two decimals> MB/s, degraded: <bool>)"
    QString toString() const;
    friend bool operator==(const StreamSelectionOutcome &, const StreamSelectionOutcome &) = default;
};

// Discovery's failure when the race's token was cancelled.
class StreamProbeCancelledException final : public std::exception {
public:
    const char *what() const noexcept override { return "StreamProbeCancelledException"; }
};

using StreamSelectionProgressCallback = std::function<void(const StreamSelectionProgress &)>;

// What a selector is built from.
struct StreamSelectorOptions {
    // None: no probe and no session closing (the race plays the best-ordered variant, degraded).
    std::shared_ptr<TavroEngineClient> engine;
    // Passed to the sources' callbacks.
    int episodeIndex = 0;
    // The user's preferred resolution in lines.
    int preferredHeight = 1080;
    // In the player's order; a source's index is the priority rank of its variants.
    QList<PlaybackSource> sources;
    StreamSelectionSpeed streamSelectionSpeed = StreamSelectionSpeed::balanced;
    // Only written to the telemetry line (the players pass media type, ":" and title).
    std::optional<QString> telemetryLabel;
    // The machine as the race sees it; unset: the processor count and the device's tier.
    std::optional<int> processorCount;
    std::optional<ui::DeviceTier> deviceTier;
};

class StreamSelector : public std::enable_shared_from_this<StreamSelector> {
public:
    // Build with std::make_shared: a call in flight keeps its selector alive.
    StreamSelector(AppContainer &container, StreamSelectorOptions options);
    virtual ~StreamSelector();
    StreamSelector(const StreamSelector &) = delete;
    StreamSelector &operator=(const StreamSelector &) = delete;

    const QList<PlaybackSource> &sources() const { return m_options.sources; }
    int episodeIndex() const { return m_options.episodeIndex; }
    int preferredHeight() const { return m_options.preferredHeight; }
    StreamSelectionSpeed streamSelectionSpeed() const { return m_options.streamSelectionSpeed; }
    const std::optional<QString> &telemetryLabel() const { return m_options.telemetryLabel; }
    const std::shared_ptr<TavroEngineClient> &engine() const { return m_options.engine; }
    int processorCount() const { return m_processorCount; }
    ui::DeviceTier deviceTier() const { return m_deviceTier; }
    // Sources discovered at the same time: enumerationConcurrencyFor(processors, tier), at least 1.
    int concurrency() const { return m_concurrency; }

    // Runs a race. `onProgress` gets each progress synchronously, on the UI thread; it must not block.
    // Gives the outcome, or nothing when the race was cancelled (through `cancelToken`) or found no
    // variant. Errors other than cancellation propagate.
    virtual QCoro::Task<std::optional<StreamSelectionOutcome>> select(CancelToken cancelToken,
                                                                      StreamSelectionProgressCallback onProgress);
    // Confirms one source (matched by its key, else id, or by its id) with an engine selection over that
    // source's variants alone. Only a non-degraded confirmation counts; anything else gives nothing and
    // leaves no session open.
    virtual QCoro::Task<std::optional<StreamSelectionOutcome>> quickCheck(QString sourceKey);
    // The best variant of one source by the resolution ordering, without any probe; the sessions of the
    // other variants are closed.
    virtual QCoro::Task<std::optional<StreamVariant>> bestVariantFor(QString sourceKey);

protected:
    AppContainer &container() const { return m_container; }

private:
    struct Race;
    struct Discovery;

    // One source's variants (its variants callback, else its resolver); never fails.
    QCoro::Task<QList<StreamVariant>> variantsUnchecked(PlaybackSource source, int rank,
                                                        std::shared_ptr<QSet<QString>> closed);
    // Discovery: every source's variants until the deadline; StreamProbeCancelledException when cancelled.
    QCoro::Task<QList<StreamVariant>> enumerateVariants(CancelToken cancelToken, std::shared_ptr<Race> race,
                                                        qint64 deadlineMs);
    QCoro::Task<> runWorker(std::shared_ptr<Discovery> discovery);
    // The variants of the sources matching a key (its key, else id, or its id), one source after another.
    QCoro::Task<QList<StreamVariant>> matchingVariants(QString sourceKey, std::shared_ptr<QSet<QString>> closed);
    QCoro::Task<std::optional<StreamSelectionOutcome>> selectWithEngine(QList<StreamVariant> variants,
                                                                        std::shared_ptr<QSet<QString>> closed,
                                                                        std::optional<CancelToken> cancelToken,
                                                                        std::optional<qint64> remainingBudgetMs);
    static QList<StreamVariantDto> toDtos(const QList<StreamVariant> &variants);
    StreamVariant winnerVariant(const QList<StreamVariant> &variants, const SelectionOutcome &answer) const;
    // Closes each session of `variants` once (ids in `closed` are skipped, the others added), except
    // `keepSessionId`; failures are logged.
    QCoro::Task<> closeEnumeratedSessions(QList<StreamVariant> variants, std::optional<QString> keepSessionId,
                                          std::shared_ptr<QSet<QString>> closed);
    void emitTelemetry(const std::optional<StreamSelectionOutcome> &outcome, qint64 startMs, int variantCount) const;

    AppContainer &m_container;
    StreamSelectorOptions m_options;
    int m_processorCount = 1;
    ui::DeviceTier m_deviceTier = ui::DeviceTier::desktop;
    int m_concurrency = 1;
};

// How the players build a selector for one race: the speed and the engine are read when it is called.
using StreamSelectorBuilder = std::function<std::shared_ptr<StreamSelector>(
    int episodeIndex, int preferredHeight, QList<PlaybackSource> sources, std::optional<QString> telemetryLabel)>;

} // namespace tavro::app

Q_DECLARE_METATYPE(tavro::app::StreamSelectionOutcome)
