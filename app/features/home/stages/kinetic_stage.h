#pragma once
// The kinetic stage (preset kineticHub): one scrolling bento page. A row of three tiles (tonight's pick;
// live scoreboards, or two spotlight titles when nothing is live; the Jump Back In stack), the Live TV Dial
// of recent channels, a shelf of anime and Asian-drama chips, and four poster rows. Everything is worked
// out again from the inputs each time they change; the resolvers walk each list once and de-duplicate by
// title key.

#include "features/common/media_item_model.h"
#include "features/home/home_screen_model.h"
#include "features/home/stages/home_stage.h"

namespace tavro::app {

class TvHomeKineticStageModel final : public HomeStageModel {
    Q_OBJECT
    // Tonight's pick (stageItemView with "metaLine"); empty map without one.
    Q_PROPERTY(QVariantMap pick READ pickView NOTIFY changed)
    // The middle column: live scoreboards (at most two) when anything is live, else spotlight titles.
    Q_PROPERTY(bool liveColumn READ liveColumn NOTIFY changed)
    Q_PROPERTY(QVariantList scoreboards READ scoreboards NOTIFY changed)
    Q_PROPERTY(QVariantList spotlights READ spotlights NOTIFY changed)
    // Jump Back In: heading, whether the titles come from the history, and the tiles.
    Q_PROPERTY(QString jumpBackHeading READ jumpBackHeading NOTIFY changed)
    Q_PROPERTY(bool jumpBackFromHistory READ jumpBackFromHistory NOTIFY changed)
    Q_PROPERTY(QVariantList jumpBack READ jumpBack NOTIFY changed)
    Q_PROPERTY(QVariantList dialChannels READ dialChannels NOTIFY changed)
    Q_PROPERTY(QString chipHeading READ chipHeading NOTIFY changed)
    Q_PROPERTY(QObject *chips READ chipsObject CONSTANT)
    Q_PROPERTY(QList<QObject *> rows READ rows CONSTANT)

public:
    TvHomeKineticStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent = nullptr);

    // The feed's billboard, else the first title of trending, popular movies, popular TV, anime, Asian drama.
    std::optional<MediaItem> resolveTonightPick() const;
    // Up to two titles from top rated, trending, popular movies (in that order), never the pick.
    QList<MediaItem> resolveSpotlightFallbacks(const std::optional<MediaItem> &pick) const;
    // The first three history titles (the pick included); without a history up to three from popular TV
    // then trending, never the pick.
    QList<MediaItem> resolveResumeItems(const std::optional<MediaItem> &pick) const;
    // Anime and Asian drama interleaved by position, each title once.
    QList<MediaItem> resolveFormatChipItems() const;
    // "S2·E03" for a series in the history with stored progress; otherwise "MOVIE · 2024" / "ASIAN_DRAMA".
    QString subtitleFor(const MediaItem &item, bool fromHistory) const;
    QString pickMetaLine(const MediaItem &item) const;

    QVariantMap pickView() const;
    bool liveColumn() const { return !inputs().liveEvents.isEmpty(); }
    QVariantList scoreboards() const;
    QVariantList spotlights() const;
    QString jumpBackHeading() const;
    bool jumpBackFromHistory() const { return !inputs().historyItems.isEmpty(); }
    QVariantList jumpBack() const;
    QVariantList dialChannels() const;
    QString chipHeading() const;
    MediaItemListModel &chips() { return *m_chips; }
    QObject *chipsObject() { return m_chips; }
    QList<QObject *> rows() const { return m_rowObjects; }
    HomeRow *row(HomeFeedSection section) const;

    Q_INVOKABLE void openPick();
    Q_INVOKABLE void openScoreboard(int index);
    Q_INVOKABLE void openSpotlight(int index);
    Q_INVOKABLE void openJumpBack(int index);
    Q_INVOKABLE void openDialChannel(int index);
    Q_INVOKABLE void openChip(int index);
    Q_INVOKABLE void openRowItem(const QString &sectionName, int index);

protected:
    void inputsChanged(const HomeStageInputs &previous, bool first) override;
    void textsChanged() override;

private:
    void updateRows(bool force, const HomeStageInputs &previous);

    MediaItemListModel *m_chips;
    QList<HomeRow *> m_rows;
    QList<QObject *> m_rowObjects;
    Subscription m_playbackWatch;
};

} // namespace tavro::app
