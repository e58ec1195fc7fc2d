#pragma once
// The fastest-stream dialog: the modal view in which a race runs while the user watches it (the title's
// artwork, the stage, a progress bar, the three-step pipeline, one card per source, Cancel). It starts the
// race as soon as it opens and closes itself when the race ends, handing over the outcome.
//
// The player opens it and awaits the race's outcome (nothing when the user cancelled or the race found
// nothing):
//
//   FastestStreamDialog dialog{.selector = selector, .title = title, .subtitle = subtitle,
//                              .backdropUrl = backdrop, .targetHeight = selector->preferredHeight()};
//   auto opening = openFastestStreamDialog(container, std::move(dialog));
//   std::optional<StreamSelectionOutcome> outcome = co_await std::move(opening);
//
// It is an overlay route named "fastestStream" on the navigator; it pops exactly once. Back closes it with
// nothing (and cancels the race, which then closes its sessions); an OK key still held down when it opens
// does not press Cancel.

#include "core/app_container.h"
#include "core/input/key_map.h"
#include "features/player/race/stream_selector.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro::app {

struct FastestStreamDialog {
    std::shared_ptr<StreamSelector> selector;
    // What is about to play, and an optional second line (the episode).
    QString title;
    std::optional<QString> subtitle;
    // The title's backdrop artwork; a placeholder-image URL counts as none.
    std::optional<QString> backdropUrl;
    // The preferred resolution in lines (the selector's preferredHeight); below 1: no target chip.
    int targetHeight = 0;
};

// The route's name on the navigator.
inline constexpr auto kFastestStreamRouteName = "fastestStream";

// Shows the dialog over the current page and completes with the race's outcome, or nothing.
QCoro::Task<std::optional<StreamSelectionOutcome>> openFastestStreamDialog(AppContainer &container,
                                                                           FastestStreamDialog dialog);

// Where the bar stands for a progress: 0.12 without a total, else 6–36 % through discovery, 36–86 %
// through the speed test, 86–100 % through verification.
double fastestStreamProgressTarget(const StreamSelectionProgress &progress);
// Whether a backdrop URL is worth loading: not empty, and not an image of the placeholder service.
bool isUsableBackdrop(const std::optional<QString> &url, const QString &placeholderImageBaseUrl);

// The dialog's state for its QML view (FastestStreamDialog.qml). openFastestStreamDialog starts the race
// once the route is on the stack, so it also runs where no view draws the route (a FakeNavigator).
class FastestStreamDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString backdropUrl READ backdropUrl CONSTANT)
    Q_PROPERTY(int targetHeight READ targetHeight CONSTANT)
    // 0 discovering, 1 probing, 2 verifying.
    Q_PROPERTY(int stageIndex READ stageIndex NOTIFY progressChanged)
    Q_PROPERTY(int completed READ completed NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(double progressTarget READ progressTarget NOTIFY progressChanged)
    // One entry per source, in source order: {key, status} with status 0 pending, 1 probing, 2 ready,
    // 3 failed.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY progressChanged)
    // The ambient phase (0..1, one cycle per 2400 ms) and pulse (0..1..0) that drive the radar, the
    // streak and the probing cards; fixed at 0.25 and 0.5 with reduced motion.
    Q_PROPERTY(double phase READ phase NOTIFY ambientChanged)
    Q_PROPERTY(double pulse READ pulse NOTIFY ambientChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool closed READ isClosed NOTIFY closedChanged)

public:
    static constexpr int kAmbientCycleMs = 2400;

    FastestStreamDialogModel(AppContainer &container, FastestStreamDialog dialog);
    ~FastestStreamDialogModel() override;

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString backdropUrl() const { return m_backdropUrl; }
    int targetHeight() const { return m_dialog.targetHeight; }
    const StreamSelectionProgress &progress() const { return m_progress; }
    int stageIndex() const { return int(m_progress.stage); }
    int completed() const { return m_progress.completed; }
    int total() const { return m_progress.total; }
    double progressTarget() const { return fastestStreamProgressTarget(m_progress); }
    QVariantList cards() const;
    double phase() const { return m_phase; }
    double pulse() const;
    bool reduceMotion() const;
    bool isClosed() const { return m_closed; }
    // The race's token (cancelled when the dialog closes or goes).
    const CancelToken &cancelToken() const { return m_cancelToken; }

    // Starts the race (once).
    void start();
    // Key events that reach the focused Cancel button: a fresh press of OK (Select, Enter, Space,
    // numeric-pad Enter) cancels; repeats of a key held since before the dialog opened, and releases, are
    // consumed and do nothing. Answers whether the event was consumed.
    Q_INVOKABLE bool handleCancelKey(int qtKey, int modifiers, bool press, bool autoRepeat);
    // The Cancel button was pressed (pointer or key): closes with nothing.
    Q_INVOKABLE void cancel();
    // Back reached the dialog: closes with nothing.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void progressChanged();
    void ambientChanged();
    void reduceMotionChanged();
    void closedChanged();

private:
    QCoro::Task<> run();
    void setProgress(StreamSelectionProgress progress);
    void close(std::optional<StreamSelectionOutcome> outcome);
    void scheduleAmbientFrame();
    void onAmbientFrame();

    AppContainer &m_container;
    FastestStreamDialog m_dialog;
    KeyMapper m_keys;
    bool m_started = false;
    QString m_title;
    QString m_subtitle;
    QString m_backdropUrl;
    CancelToken m_cancelToken;
    StreamSelectionProgress m_progress;
    bool m_closed = false;
    double m_phase = 0.25;
    qint64 m_ambientStartMs = 0;
    TimerHandle m_ambientFrame;
    Subscription m_motionSubscription;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

void registerRaceModule();

} // namespace tavro::app
