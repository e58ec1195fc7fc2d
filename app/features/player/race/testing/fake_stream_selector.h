#pragma once
// A scriptable StreamSelector for the tests of its callers (the players, the race dialog): no source is
// asked and no engine is called; each call answers what the test scripted and is recorded.
//
//   FakeApp app;
//   auto selector = std::make_shared<testing::FakeStreamSelector>(app.container(), options);
//   selector->raceOutcome = outcome;                  // what select() answers (nothing by default)
//   selector->raceProgress = {progress1, progress2};   // reported in order when select() starts
//   selector->holdRace = true;                         // select() waits for finishRace() or its token
//   selector->quickCheckAnswers["dezo"] = outcome;     // unscripted keys answer nothing
//   selector->bestVariants["dezo"] = variant;
//   ... selector->calls == {"select", "quickCheck dezo", "bestVariantFor dezo"}
//
// A held race that sees its token cancelled ends at once with nothing (`raceCancelled` is then true), as
// the real race does once its engine call has come back.

#include "features/player/race/stream_selector.h"

#include <QHash>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tavro::app::testing {

class FakeStreamSelector : public StreamSelector {
public:
    using StreamSelector::StreamSelector;

    std::optional<StreamSelectionOutcome> raceOutcome;
    QList<StreamSelectionProgress> raceProgress;
    // select() fails with this when set (the race's "other errors").
    std::exception_ptr raceError;
    bool holdRace = false;
    QHash<QString, std::optional<StreamSelectionOutcome>> quickCheckAnswers;
    QHash<QString, std::optional<StreamVariant>> bestVariants;

    // "select", "quickCheck <key>", "bestVariantFor <key>".
    QStringList calls;
    // The token and the progress callback the last select() got.
    std::optional<CancelToken> lastToken;
    StreamSelectionProgressCallback lastProgress;
    // The last select() saw its token cancelled and answered nothing.
    bool raceCancelled = false;
    // select() calls that have not ended yet.
    int runningRaces() const { return m_running; }

    // Reports one more progress to the running race's listener.
    void reportProgress(const StreamSelectionProgress &progress) const {
        if (lastProgress) lastProgress(progress);
    }
    // Ends every held race with `raceOutcome`.
    void finishRace() {
        holdRace = false;
        auto waiting = std::exchange(m_held, {});
        for (auto handle : waiting) handle.resume();
    }

    QCoro::Task<std::optional<StreamSelectionOutcome>> select(CancelToken cancelToken,
                                                              StreamSelectionProgressCallback onProgress) override {
        calls.append(QStringLiteral("select"));
        lastToken = cancelToken;
        lastProgress = onProgress;
        raceCancelled = false;
        ++m_running;
        const auto progress = raceProgress;
        for (const auto &each : progress) {
            if (onProgress) onProgress(each);
        }
        if (holdRace && !cancelToken.isCancelled()) {
            Subscription onCancel = cancelToken.onCancel([this] { finishRace(); });
            Hold gate{&m_held};
            co_await gate;
        }
        --m_running;
        if (cancelToken.isCancelled()) {
            raceCancelled = true;
            co_return std::nullopt;
        }
        if (raceError) std::rethrow_exception(raceError);
        co_return raceOutcome;
    }
    QCoro::Task<std::optional<StreamSelectionOutcome>> quickCheck(QString sourceKey) override {
        calls.append(QStringLiteral("quickCheck ") + sourceKey);
        co_return quickCheckAnswers.value(sourceKey);
    }
    QCoro::Task<std::optional<StreamVariant>> bestVariantFor(QString sourceKey) override {
        calls.append(QStringLiteral("bestVariantFor ") + sourceKey);
        co_return bestVariants.value(sourceKey);
    }

private:
    struct Hold {
        std::vector<std::coroutine_handle<>> *queue;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { queue->push_back(waiting); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_held;
    int m_running = 0;
};

} // namespace tavro::app::testing
