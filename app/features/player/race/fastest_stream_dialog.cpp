/*
 * Runs a stream race behind a modal overlay route and turns its callbacks into state a QML view
 * can bind to. openFastestStreamDialog pushes the route, starts the model and suspends until the
 * page closes. Meanwhile run() awaits the selector, passes progress to setProgress and ends in
 * close(), where cancel() and back() lead too. m_closed lets the first close win, and the shared
 * m_alive flag stops a coroutine or callback that outlives the model from touching it. A separate
 * frame loop drives the ambient animation until the dialog closes or motion is reduced.
 */
#include "features/player/race/fastest_stream_dialog.h"

#include "core/async.h"

#include <QHash>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro::app {

namespace {

// Where each stage starts on the bar and how much of it the stage fills.
struct StageSpan {
    double start;
    double span;
};
// Indexed by the numeric value of StreamSelectionStage, so the order must match that enum. Each
// start equals the previous start plus span (0.06 + 0.30 = 0.36), which keeps the bar from jumping
// between stages.
constexpr StageSpan kStageSpans[] = {{0.06, 0.30}, {0.36, 0.50}, {0.86, 0.14}};
constexpr double kNoTotal = 0.12;

// The first progress, before the race reports any: every source queued under its display key.
StreamSelectionProgress initialProgress(const QList<PlaybackSource> &sources) {
    QList<std::pair<QString, SourceProbeStatus>> statuses;
    QHash<QString, QString> aliases;
    QSet<QString> seen;
    for (const PlaybackSource &source : sources) {
        const QString key = sourceDisplayKey(source);
        // Sources with the same display key share one entry, though the total below still counts
        // each source.
        if (!seen.contains(key)) {
            seen.insert(key);
            statuses.append({key, SourceProbeStatus::pending});
        }
        // Also done for duplicates, so their id and label resolve to the shared entry.
        aliases.insert(source.id, key);
        aliases.insert(source.label, key);
    }
    return StreamSelectionProgress{StreamSelectionStage::discovering, 0, int(sources.size()),
                                   SourceStatusMap(std::move(statuses), std::move(aliases)), std::nullopt};
}

QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

// With 3 of 12 done in the second stage the result is 0.36 + 0.50 * 0.25 = 0.485. The early return
// also keeps a zero total out of the division.
double fastestStreamProgressTarget(const StreamSelectionProgress &progress) {
    if (progress.total < 1) return kNoTotal;
    const double fraction = std::clamp(double(progress.completed) / double(progress.total), 0.0, 1.0);
    const StageSpan &stage = kStageSpans[std::size_t(progress.stage)];
    return stage.start + stage.span * fraction;
}

bool isUsableBackdrop(const std::optional<QString> &url, const QString &placeholderImageBaseUrl) {
    if (!url || url->trimmed().isEmpty()) return false;
    const QString placeholderHost = QUrl(placeholderImageBaseUrl).host();
    // With no placeholder host there is nothing to compare against, so any non-blank URL passes.
    if (placeholderHost.isEmpty()) return true;
    return QUrl(url->trimmed()).host().compare(placeholderHost, Qt::CaseInsensitive) != 0;
}

// The later initializers read m_dialog, not the moved-from parameter, which relies on m_dialog
// being declared before them in the class.
FastestStreamDialogModel::FastestStreamDialogModel(AppContainer &container, FastestStreamDialog dialog)
    : m_container(container),
      m_dialog(std::move(dialog)),
      m_title(m_dialog.title.trimmed()),
      m_subtitle(trimmed(m_dialog.subtitle)),
      m_backdropUrl(isUsableBackdrop(m_dialog.backdropUrl, container.config().placeholderImageBaseUrl)
                        ? m_dialog.backdropUrl->trimmed()
                        : QString()),
      m_progress(initialProgress(m_dialog.selector ? m_dialog.selector->sources() : QList<PlaybackSource>())) {
    m_ambientStartMs = m_container.clock().monotonicMs();
    m_motionSubscription = m_container.motion().state().listen([this](bool, bool) {
        Q_EMIT reduceMotionChanged();
        // Runs before ambientChanged, so that with reduced motion the view reads the resting
        // phase.
        scheduleAmbientFrame();
        Q_EMIT ambientChanged();
    });
    scheduleAmbientFrame();
}

FastestStreamDialogModel::~FastestStreamDialogModel() {
    *m_alive = false;
    m_closed = true;
    m_ambientFrame.cancel();
    // A race still running sees this, closes the sessions it opened and ends with nothing.
    m_cancelToken.cancel(QStringLiteral("Fastest-stream dialog disposed"));
}

void FastestStreamDialogModel::start() {
    if (m_started) return;
    m_started = true;
    fireAndForget(run(), m_container.log(), QStringLiteral("[STREAMSEL] race dialog"));
}

QCoro::Task<> FastestStreamDialogModel::run() {
    // This copy lives in the coroutine frame, so the flag stays readable after the model is
    // destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<StreamSelectionOutcome> outcome;
    if (m_dialog.selector) {
        try {
            auto racing = m_dialog.selector->select(m_cancelToken, [this, alive](const StreamSelectionProgress &progress) {
                if (*alive && !m_closed) setProgress(progress);
            });
            outcome = co_await std::move(racing);
        } catch (...) {
            // A failed race is no outcome; the player decides what follows.
            outcome.reset();
        }
    }
    // The flag is tested first because m_closed is a member and may already be gone.
    if (!*alive || m_closed) co_return;
    close(std::move(outcome));
}

void FastestStreamDialogModel::setProgress(StreamSelectionProgress progress) {
    m_progress = std::move(progress);
    Q_EMIT progressChanged();
}

void FastestStreamDialogModel::close(std::optional<StreamSelectionOutcome> outcome) {
    if (m_closed) return;
    // Set before the token is cancelled, so a run() that resumes because of it returns instead of
    // closing again.
    m_closed = true;
    m_ambientFrame.cancel();
    Q_EMIT closedChanged();
    m_cancelToken.cancel(QStringLiteral("Fastest-stream dialog closed"));
    // Last: without a view the route's view model (this) goes with the route.
    m_container.navigator().closePage(this, outcome ? QVariant::fromValue(*outcome) : QVariant());
}

void FastestStreamDialogModel::cancel() { close(std::nullopt); }

void FastestStreamDialogModel::back() { close(std::nullopt); }

bool FastestStreamDialogModel::handleCancelKey(int qtKey, int modifiers, bool press, bool autoRepeat) {
    const auto stroke = m_keys.map(qtKey, Qt::KeyboardModifiers(modifiers), press, autoRepeat);
    // When the mapper yields no stroke, the key is still identified, so an activation key is
    // consumed without cancelling.
    const LogicalKey key = stroke ? stroke->key : logicalKeyFor(qtKey, Qt::KeyboardModifiers(modifiers).testFlag(Qt::KeypadModifier));
    if (!isActivationKey(key)) return false;
    // Closing can release the model, so nothing after cancel() may read a member.
    if (stroke && stroke->phase == KeyPhase::Down) cancel();
    return true;
}

QVariantList FastestStreamDialogModel::cards() const {
    QVariantList cards;
    for (const auto &[key, status] : m_progress.statuses.entries()) {
        cards.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("status"), int(status)}});
    }
    return cards;
}

bool FastestStreamDialogModel::reduceMotion() const { return m_container.motion().reduceMotion(); }

double FastestStreamDialogModel::pulse() const {
    if (reduceMotion()) return 0.5;
    // Phase 0 gives 0, 0.25 gives 0.5 and 0.5 gives 1, so the resting phase of 0.25 agrees with
    // the fixed pulse above.
    return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * m_phase);
}

void FastestStreamDialogModel::scheduleAmbientFrame() {
    if (m_closed || reduceMotion()) {
        m_ambientFrame.cancel();
        m_phase = 0.25;
        return;
    }
    // At most one frame is pending, even when a motion change calls this during a running loop.
    if (m_ambientFrame.isActive()) return;
    m_ambientFrame = m_container.frames().afterNextFrame([this] { onAmbientFrame(); });
}

void FastestStreamDialogModel::onAmbientFrame() {
    if (m_closed || reduceMotion()) return;
    const qint64 elapsed = m_container.clock().monotonicMs() - m_ambientStartMs;
    // Taken from the clock, not a frame count, so late frames don't slow the cycle: 3000 ms
    // elapsed leaves 600 of 2400, phase 0.25.
    m_phase = double(elapsed % kAmbientCycleMs) / double(kAmbientCycleMs);
    Q_EMIT ambientChanged();
    scheduleAmbientFrame();
}

QCoro::Task<std::optional<StreamSelectionOutcome>> openFastestStreamDialog(AppContainer &container,
                                                                           FastestStreamDialog dialog) {
    registerRaceModule();
    auto model = std::make_shared<FastestStreamDialogModel>(container, std::move(dialog));
    // The guard below holds the model weakly, so it doesn't prolong the model's life.
    std::weak_ptr<FastestStreamDialogModel> weak = model;
    PageRoute route;
    route.name = QString::fromLatin1(kFastestStreamRouteName);
    route.component = QUrl(QStringLiteral("qrc:/tavro/race/FastestStreamDialog.qml"));
    route.viewModel = model;
    route.kind = RouteKind::overlay;
    // Back never pops it directly: it closes it through the model, which cancels the race.
    route.popGuard = PopGuard{[] { return false; }, [weak] {
                                  if (auto open = weak.lock()) open->back();
                              }};
    auto opening = container.navigator().push(std::move(route));
    // Started only after the push, so close() has a page to close however early the race ends.
    model->start();
    // Drops the local reference, so this suspended coroutine doesn't keep the model alive beyond
    // its route.
    model.reset();
    const QVariant result = co_await std::move(opening);
    // Closing without an outcome delivers an empty QVariant, which ends here as nothing.
    if (!result.canConvert<StreamSelectionOutcome>()) co_return std::nullopt;
    co_return result.value<StreamSelectionOutcome>();
}

} // namespace tavro::app
