#pragma once
// The touch-layout player page's view model (qml/MobileVideoPlayerScreen.qml). It plays the same route as
// the television player over the same session core, run with the touch policy (PlayerSessionPolicy::touch():
// 2 s snack bars, a 4 s slow-connection notice, no content check, the stream memories only with the race
// setting on, a fresh HLS preparation on an audio switch). What the touch layout adds lives here:
//
// - tapping the picture shows or hides the controls; a double tap on its left or right side seeks 10 s;
// - the controls hide 4 s after they were last scheduled, only while the video plays;
// - an upward fling (vertical release velocity below -250 px/s, horizontal at most 150 px/s in magnitude)
//   pauses the video and opens the one bottom sheet whose tabs hold the subtitle, server, quality, audio
//   and episode choices;
// - the sheet's rows, what each highlights and what a tap on it does; subtitle choices close the sheet and
//   resume the video, the other choices close it (the video stays paused) and then restart playback.
//
// The sheet's rows are built afresh from the session's state on every read; a row is addressed by its key
// (the views key their controls the same way).

#include "features/player/session/player_hud_section.h"
#include "features/player/session/player_session.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// One row of the sheet.
struct MobileHudRow {
    enum class Kind { option, language, allLanguages, episode, divider };
    Kind kind = Kind::option;
    QString key;
    QString title;
    // The second line (a hint, a rendition's language, an episode's overview).
    QString detail;
    bool highlighted = false;
    // An episode row's badge number.
    int number = 0;
    std::function<void()> action;
};

class MobileVideoPlayerScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString retryText READ retryText NOTIFY stateChanged)
    // The snack bar's text (empty: none shown).
    Q_PROPERTY(QString toast READ toast NOTIFY stateChanged)
    Q_PROPERTY(QObject *videoPlayer READ videoPlayer NOTIFY videoPlayerChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY valueChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY valueChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY valueChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY valueChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY valueChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY valueChanged)
    Q_PROPERTY(bool captionsEnabled READ captionsEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool canSeek READ canSeek CONSTANT)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsChanged)
    // The sheet.
    Q_PROPERTY(bool hasSheet READ hasSheet NOTIFY stateChanged)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QStringList sheetSections READ sheetSectionNames NOTIFY sheetChanged)
    Q_PROPERTY(QStringList sheetSectionLabels READ sheetSectionLabels NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetSection READ sheetSectionName NOTIFY sheetChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY sheetChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage NOTIFY sheetChanged)
    // The rows of the current section: {kind, key, title, detail, highlighted, number}.
    Q_PROPERTY(QVariantList sheetRows READ sheetRowList NOTIFY sheetChanged)
    // The subtitle section's search field and delay row (the delay row only while a track is selected).
    Q_PROPERTY(bool showsSearch READ showsSearch NOTIFY sheetChanged)
    Q_PROPERTY(bool showsDelay READ showsDelay NOTIFY sheetChanged)
    Q_PROPERTY(QString subtitleOffsetText READ subtitleOffsetText NOTIFY sheetChanged)
    Q_PROPERTY(bool canResetDelay READ canResetDelay NOTIFY sheetChanged)
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY pictureShownChanged)

public:
    static constexpr int kControlsAutoHideMs = 4000;
    static constexpr qint64 kSeekStepMs = 10000;
    static constexpr double kFlingVerticalBelow = -250;
    static constexpr double kFlingHorizontalMax = 150;
    static constexpr int kQualityHeights[] = {2160, 1080, 720, 480};

    explicit MobileVideoPlayerScreenModel(TvVideoPlayerScreen route, QObject *parent = nullptr);
    ~MobileVideoPlayerScreenModel() override;

    // Starts the session with the run's services (once); until then the page shows loading.
    void attach(const PlayerSessionServices &services);
    const TvVideoPlayerScreen &route() const { return m_route; }
    const std::shared_ptr<TvVideoPlayerScreenState> &session() const { return m_session; }

    QString title() const { return m_route.title; }
    QString subtitle() const;
    QString mediaType() const { return m_route.mediaType; }
    bool loading() const;
    QString errorMessage() const;
    QString retryText() const;
    QString toast() const;
    QObject *videoPlayer() const;
    bool playing() const;
    qint64 positionMs() const;
    qint64 durationMs() const;
    QString positionText() const;
    QString durationText() const;
    QString caption() const;
    bool captionsEnabled() const;
    bool canSeek() const { return m_route.mediaType != QLatin1String("sports"); }
    bool controlsVisible() const { return m_controlsVisible; }
    bool pictureShown() const { return m_pictureShown; }

    // The sections the sheet offers now, in their order; none: the sheet does not open.
    QList<PlayerHudSection> availableHudSections() const;
    bool hasSheet() const { return !availableHudSections().isEmpty(); }
    bool sheetOpen() const { return m_sheetOpen; }
    std::optional<PlayerHudSection> sheetSection() const { return m_sheetOpen ? std::optional(m_section) : std::nullopt; }
    QStringList sheetSectionNames() const;
    QStringList sheetSectionLabels() const;
    QString sheetSectionName() const;
    QString sectionLabel(PlayerHudSection section) const;
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    QString selectedLanguage() const { return m_selectedLanguage.value_or(QString()); }
    QList<MobileHudRow> sheetRows() const;
    QVariantList sheetRowList() const;
    bool showsSearch() const;
    bool showsDelay() const;
    QString subtitleOffsetText() const;
    bool canResetDelay() const;

    // Gestures and controls.
    // A scale gesture on the picture ended with this release velocity (px/s); answers whether the sheet opened.
    Q_INVOKABLE bool handleScaleEnd(double velocityX, double velocityY);
    Q_INVOKABLE void tap();
    // A double tap at `fraction` of the picture's width: the left third seeks back, the right third ahead.
    Q_INVOKABLE bool doubleTap(double fraction);
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void seekBy(qint64 deltaMs);
    Q_INVOKABLE void seekTo(qint64 positionMs);
    Q_INVOKABLE void retry();
    void pauseAndShowHudBar();
    void scheduleControlsAutoHide();

    // The sheet.
    Q_INVOKABLE void showUnifiedHudSheet(const QString &initialSection = QStringLiteral("subtitles"));
    void showUnifiedHudSheet(PlayerHudSection initialSection);
    Q_INVOKABLE void selectSheetSection(const QString &section);
    // Closes the sheet without a result (close button, drag down, tap outside): the video stays paused.
    Q_INVOKABLE void closeSheet();
    // A tap on the row keyed `key` of the current section; false when there is none.
    Q_INVOKABLE bool activateRow(const QString &key);
    Q_INVOKABLE void nudgeSubtitleOffset(int steps);
    Q_INVOKABLE void resetSubtitleDelay();

    // The page left the screen: the session ends (progress saved, sessions closed); idempotent.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void noteFirstFrame();

Q_SIGNALS:
    void stateChanged();
    void valueChanged();
    void videoPlayerChanged();
    void controlsChanged();
    void sheetChanged();
    void pictureShownChanged();

private:
    // Closes the sheet; `resume` (a subtitle choice) plays the video again.
    void finishSheet(bool resume);
    ui::AppLocalizations texts() const;
    void setControlsVisible(bool visible);
    void subtitleRows(QList<MobileHudRow> &rows) const;
    void serverRows(QList<MobileHudRow> &rows) const;
    void resolutionRows(QList<MobileHudRow> &rows) const;
    void audioRows(QList<MobileHudRow> &rows) const;
    void episodeRows(QList<MobileHudRow> &rows) const;
    void reselectFastestStream();

    TvVideoPlayerScreen m_route;
    std::shared_ptr<TvVideoPlayerScreenState> m_session;
    PlayerSessionServices m_services;
    Logger m_log;
    bool m_controlsVisible = true;
    bool m_pictureShown = false;
    TimerHandle m_controlsTimer;
    bool m_sheetOpen = false;
    PlayerHudSection m_section = PlayerHudSection::subtitles;
    QString m_searchQuery;
    std::optional<QString> m_selectedLanguage;
    Subscription m_stateWatch;
    Subscription m_valueWatch;
    Subscription m_surfaceWatch;
    Subscription m_settingsWatch;
    Subscription m_audioModeWatch;
};

} // namespace tavro::app
