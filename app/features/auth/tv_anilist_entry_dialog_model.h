#pragma once
// The AniList entry dialog's view model (`TvAnilistEntryDialog`): the list status, the episodes watched
// and the score of one anime, saved or removed through the list state. The dialog closes once its
// request has ended, whatever the outcome (the list state shows the result); while it saves, every
// control is disabled and Back is refused.

#include "core/anilist/anilist_list.h"
#include "core/app_container.h"
#include "features/auth/account_page_model.h"
#include "ui/l10n/localization_state.h"

#include <QStringList>

#include <optional>

namespace tavro::app {

// The dialog's stepper arithmetic, as plain functions.
struct AnilistEntrySteps {
    static constexpr int kUnknownTotalMaximum = 9999;
    // `totalEpisodes` when it is at least 1, else 9999.
    static int maximumProgress(std::optional<int> totalEpisodes);
    // (score + change) × 2 rounded half away from zero, halved, within 0 .. 10.
    static double stepScore(double score, double change);
    // One decimal: "7.5", "10.0", "0.0".
    static QString scoreText(double score);
    // "3 / 12" with a total of at least 1, else "3".
    static QString progressText(int progress, std::optional<int> totalEpisodes);
};

class TvAnilistEntryDialogModel final : public AccountPageModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList statusLabels READ statusLabels NOTIFY labelsChanged)
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY changed)
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    Q_PROPERTY(int maximumProgress READ maximumProgress CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(double score READ score NOTIFY changed)
    Q_PROPERTY(QString scoreText READ scoreText NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canLowerProgress READ canLowerProgress NOTIFY changed)
    Q_PROPERTY(bool canRaiseProgress READ canRaiseProgress NOTIFY changed)
    Q_PROPERTY(bool canLowerScore READ canLowerScore NOTIFY changed)
    Q_PROPERTY(bool canRaiseScore READ canRaiseScore NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove CONSTANT)

public:
    TvAnilistEntryDialogModel(AppContainer &container, AnilistListNotifier &list, const ui::LocalizationState &l10n,
                              MediaItem media, std::optional<int> totalEpisodes,
                              std::optional<AniListMediaEntry> existing, QObject *parent = nullptr);
    ~TvAnilistEntryDialogModel() override;

    QString title() const { return m_media.title; }
    QStringList statusLabels() const;
    int statusIndex() const;
    AniListListStatus status() const { return m_status; }
    int progress() const { return m_progress; }
    int maximumProgress() const { return m_maximumProgress; }
    QString progressText() const { return AnilistEntrySteps::progressText(m_progress, m_totalEpisodes); }
    double score() const { return m_score; }
    QString scoreText() const { return AnilistEntrySteps::scoreText(m_score); }
    bool saving() const { return m_saving; }
    bool canLowerProgress() const { return !m_saving && m_progress >= 1; }
    bool canRaiseProgress() const { return !m_saving && m_progress < m_maximumProgress; }
    bool canLowerScore() const { return !m_saving && m_score > 0; }
    bool canRaiseScore() const { return !m_saving && m_score < 10; }
    bool canRemove() const { return m_existing.has_value(); }

    // The controls; each does nothing while saving (or when its button is disabled).
    Q_INVOKABLE void selectStatus(int index);
    Q_INVOKABLE void stepProgress(int delta);
    // `direction` -1 or +1: half a point down or up.
    Q_INVOKABLE void stepScore(int direction);
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    // Cancel: closes without a change; refused while saving.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();
    void labelsChanged();

private:
    QCoro::Task<> saveEntry();
    QCoro::Task<> removeEntry();

    AppContainer &m_container;
    AnilistListNotifier &m_list;
    const ui::LocalizationState &m_l10n;
    MediaItem m_media;
    std::optional<int> m_totalEpisodes;
    std::optional<AniListMediaEntry> m_existing;
    int m_maximumProgress;
    AniListListStatus m_status;
    int m_progress;
    double m_score;
    bool m_saving = false;
};

} // namespace tavro::app
