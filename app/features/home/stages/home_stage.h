#pragma once
// What the four themed homes (cinema, deck, ambient, kinetic) share: the inputs the home screen hands
// them (the feed, the history, the live events and the recent channels), the actions that leave the home,
// the services they read, and the base of their view models. A stage loads nothing itself; it works out
// what to show from its inputs each time the home screen gives it new ones.
//
// Each stage view model is built by the home screen's model for the preset in force and replaced when the
// preset changes; the QML stage (TvHome…Stage.qml) draws what its model says and forwards focus and OK.

#include "content/sports_models.h"
#include "core/app_container.h"
#include "core/models/iptv_channel.h"
#include "core/models/media_models.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/library_notifiers.h"
#include "features/home/home_feed.h"
#include "ui/l10n/localization_state.h"
#include "ui/theme/app_skin.h"

#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace tavro::app {

class ArtworkPaletteService;

struct HomeStageInputs {
    HomeFeedState feed;
    QList<MediaItem> historyItems;      // most recently watched first
    QList<SportsEvent> liveEvents;      // empty while loading or after a failure
    QList<IptvChannel> recentChannels;  // most recent first
    bool operator==(const HomeStageInputs &other) const;
};

// The home screen's actions; Left/Up edges (the return to the navigation) are the QML screen's.
struct HomeStageActions {
    std::function<void(const MediaItem &)> openDetail;
    std::function<void(const SportsEvent &)> openSportsEvent;
    std::function<void(const IptvChannel &)> openChannel;
    std::function<void(HomeFeedSection)> retrySection;
};

// The services a stage reads; all outlive the stage.
struct HomeStageServices {
    AppContainer &container;
    ui::LocalizationState &l10n;
    HiveStorageService &storage;
    FavoritesNotifier &favorites;
    // The artwork palette (the ambient glow); absent: the glow keeps the skin's accent.
    ArtworkPaletteService *palette = nullptr;
};

// A title's key in the stages: media type, "_", id.
inline QString stageTitleKey(const MediaItem &item) { return item.libraryKey(); }

// The stage's name as the home reports it ("classic", "cinema", "deck", "ambient", "kinetic").
QString homeStageName(ui::AppThemePreset preset);

// The poster of a card, else the backdrop, else the poster placeholder; and the mirror image of it for
// stills (backdrop first).
QString stagePosterImageUrl(const MediaItem &item);
QString stageStillImageUrl(const MediaItem &item);
// The full-size backdrop when there is a backdrop path, else the poster at width 500 when there is a
// poster path, else "".
QString stageArtworkUrl(const MediaItem &item);

// A title as the stages' QML reads it: mediaItemView plus "posterImage", "stillImage" and "artwork".
QVariantMap stageItemView(const MediaItem &item);
QVariantMap sportsEventView(const SportsEvent &event);
QVariantMap channelView(const IptvChannel &channel);

// Walks lists in order and collects titles whose key is not yet taken, until `limit` (0: no limit).
class TitleCollector {
public:
    explicit TitleCollector(int limit = 0) : m_limit(limit) {}
    // Marks a key as taken without collecting it.
    void exclude(const QString &key) { m_seen.insert(key); }
    bool full() const { return m_limit > 0 && m_items.size() >= m_limit; }
    // Adds `item` unless its key was taken or the collector is full; true when added.
    bool add(const MediaItem &item);
    void addAll(const QList<MediaItem> &items);
    const QList<MediaItem> &items() const { return m_items; }

private:
    int m_limit;
    QSet<QString> m_seen;
    QList<MediaItem> m_items;
};

class HomeStageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stageName READ stageName CONSTANT)

public:
    HomeStageModel(QString stageName, HomeStageServices services, HomeStageActions actions, QObject *parent);
    ~HomeStageModel() override;

    QString stageName() const { return m_stageName; }
    const HomeStageInputs &inputs() const { return m_inputs; }

    // New inputs from the home screen (also the first ones).
    void setInputs(HomeStageInputs inputs);

    // A section's retry (the strips and rows that show a failed, empty section), by member name.
    Q_INVOKABLE void retrySection(const QString &sectionName);

Q_SIGNALS:
    // Anything the stage shows may have changed.
    void changed();

protected:
    // Called with the previous inputs (equal to the new ones on the first call) after they were stored.
    virtual void inputsChanged(const HomeStageInputs &previous, bool first) = 0;
    // The language changed: texts worked out in C++ are made again.
    virtual void textsChanged() { Q_EMIT changed(); }

    const ui::AppLocalizations &l10n() const { return m_services.l10n.current(); }
    HomeStageServices &services() { return m_services; }
    const HomeStageServices &services() const { return m_services; }
    const HomeStageActions &actions() const { return m_actions; }
    void openDetail(const MediaItem &item) const;
    void openSportsEvent(const SportsEvent &event) const;
    void openChannel(const IptvChannel &channel) const;

private:
    QString m_stageName;
    HomeStageServices m_services;
    HomeStageActions m_actions;
    HomeStageInputs m_inputs;
    bool m_hasInputs = false;
    QMetaObject::Connection m_l10nWatch;
};

} // namespace tavro::app
