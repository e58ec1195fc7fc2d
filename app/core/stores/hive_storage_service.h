#pragma once
// HiveStorageService: the owner of everything the application keeps on the user's machine: the five
// boxes (favourites, watch history, playback memory, home-feed cache, encrypted settings) and the
// application's entries in the OS secure store. Every other part of the application reads and writes
// these values only through it.
//
// The entry point awaits init() and then compactAll(); from then on the boxes stay open for the run.
// Reads are synchronous (from memory); writes are tasks that complete when the value is on disk. A write
// to a box that is not open does nothing; for the operations that matter to the user it logs
// "[HiveStorage] <operation>: box not open, skipping write". Stored values of the wrong shape never
// raise: reads skip them or give the default. Every read-modify-write of a stored map or list issues its
// write without awaiting anything in between, so two such operations on one key cannot lose each other's
// change. Use it on the UI thread.

#include "core/logger.h"
#include "core/models/app_settings.h"
#include "core/models/iptv_channel.h"
#include "core/models/media_models.h"
#include "core/scheduling.h"
#include "core/stores/box.h"
#include "core/stores/secure_store.h"

#include <QCoroTask>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace tavro::app {

class HiveStorageService {
public:
    static inline const QString favoritesBoxName = QStringLiteral("vantora_favorites");
    static inline const QString historyBoxName = QStringLiteral("vantora_watch_history");
    static inline const QString playbackBoxName = QStringLiteral("vantora_playback_data");
    static inline const QString homeFeedBoxName = QStringLiteral("vantora_home_feed_cache");
    static inline const QString settingsBoxName = QStringLiteral("vantora_settings");
    static inline const QString settingsKeyEntry = QStringLiteral("hive_settings_box_key");
    static inline const QString anilistTokenEntry = QStringLiteral("anilist_access_token");

    static constexpr int historyLimit = 500;
    static constexpr int recentChannelsLimit = 8;
    static constexpr qint64 favoriteTombstoneLifetimeMs = 7776000LL * 1000;  // 90 days
    static constexpr qint64 preferenceLifetimeMs = 604800000;                // 7 days
    static constexpr qint64 failureWindowMs = 86400000;                      // 24 h

    // How long a secure-store operation may take before the store counts as unavailable: a keyring that
    // waits for an answer to a prompt (a locked or missing collection) must not hold start-up or a screen.
    static constexpr int kSecureStoreLimitMs = 3000;

    struct Options {
        QString directory;      // the user's Documents folder
        QString authServerUrl;  // the built-in base URL of the account server
        // The timers the secure-store limit runs on; the entry point passes the container's. Without
        // them the store is awaited without a limit (tests whose fake store always answers).
        Timers *timers = nullptr;
        int secureStoreLimitMs = kSecureStoreLimitMs;
    };

    HiveStorageService(const Logger &log, const Clock &clock, QThreadPool &workers,
                       std::shared_ptr<SecureStore> secureStore, Options options);
    ~HiveStorageService();
    HiveStorageService(const HiveStorageService &) = delete;
    HiveStorageService &operator=(const HiveStorageService &) = delete;

    // Start-up and maintenance.
    QCoro::Task<> init();
    QCoro::Task<> compactAll();
    QCoro::Task<> migrateLegacyLibraryKeys();

    bool isFavoritesBoxOpen() const { return bool(m_favorites); }
    bool isHistoryBoxOpen() const { return bool(m_history); }
    bool isPlaybackBoxOpen() const { return bool(m_playback); }
    bool isHomeFeedBoxOpen() const { return bool(m_homeFeed); }
    bool isSettingsBoxOpen() const { return bool(m_settings); }
    bool isSettingsBoxEncrypted() const { return m_settings && m_settings->isEncrypted(); }

    // The change listenables: the box (listen() on it), or null when it is not open.
    Box *favoritesListenable() const { return m_favorites.get(); }
    Box *historyListenable() const { return m_history.get(); }
    Box *playbackListenable() const { return m_playback.get(); }
    Box *settingsListenable() const { return m_settings.get(); }

    // Settings-box values.
    qint64 getLastSyncTime() const;
    QCoro::Task<> setLastSyncTime(qint64 time);
    qint64 getHistoryClearedBefore() const;
    QCoro::Task<> setHistoryClearedBefore(qint64 time);
    QMap<QString, qint64> getFavoriteTombstones() const;
    QMap<QString, qint64> getHistoryTombstones() const;
    QString getAuthServerUrl() const;
    std::optional<QString> getAuthToken() const;
    QCoro::Task<> setAuthToken(std::optional<QString> token);
    std::optional<QVariantMap> getAuthUser() const;
    QCoro::Task<> setAuthUser(std::optional<QVariantMap> user);
    std::optional<QVariantMap> getAnilistViewer() const;
    QCoro::Task<> setAnilistViewer(std::optional<QVariantMap> viewer);
    std::optional<qint64> getAnilistUnlinkedAt() const;
    QCoro::Task<> setAnilistUnlinkedAt(std::optional<qint64> time);
    qint64 getAnilistLinkUpdatedAt() const;
    QCoro::Task<> setAnilistLinkUpdatedAt(qint64 time);
    QList<QVariantMap> getAnilistScrobbleQueue() const;
    QCoro::Task<> setAnilistScrobbleQueue(QList<QVariantMap> queue);

    // The application's one way to the OS secure store (the account token goes through it too): each
    // operation under the time limit, failing with the store's error or TimeLimitError.
    QCoro::Task<std::optional<QString>> readSecure(QString name);
    QCoro::Task<> writeSecure(QString name, QString value);
    QCoro::Task<> removeSecure(QString name);

    // The AniList token: the secure store first, the settings-box mirror as the fallback (which only an
    // encrypted box keeps); a token neither keeps is held in memory for the run.
    QCoro::Task<std::optional<QString>> getAnilistAccessToken();
    QCoro::Task<> setAnilistAccessToken(std::optional<QString> token);

    // Caches of the home-feed box.
    std::optional<QVariantMap> readHomeFeedCache() const;
    QCoro::Task<> writeHomeFeedCache(QVariantMap map);
    std::optional<QVariantMap> readAsianCatalogCache() const;
    QCoro::Task<> writeAsianCatalogCache(QVariantMap map);

    // Settings record.
    AppSettings getSettings() const;
    QCoro::Task<> saveSettings(AppSettings settings);

    // Favourites, history, recent channels.
    QCoro::Task<> toggleFavorite(MediaItem item);
    QList<MediaItem> getFavorites() const;
    QCoro::Task<> recordFavoriteTombstone(QString key, qint64 time);
    QCoro::Task<> removeFavoriteTombstone(QString key);
    QCoro::Task<> removeHistoryTombstone(QString key);
    QCoro::Task<> recordWatchHistory(MediaItem item);
    QList<MediaItem> getHistory() const;
    QCoro::Task<> clearHistory();
    QCoro::Task<> recordRecentIptvChannel(IptvChannel channel);
    QList<IptvChannel> getRecentIptvChannels() const;

    // Playback positions, series progress and stream-source memory.
    static QString playbackPositionKey(const QString &mediaType, qint64 mediaId, std::optional<int> seasonNumber = {},
                                       std::optional<int> episodeNumber = {});
    static QString seriesProgressKey(const QString &mediaType, qint64 mediaId);
    // A position counts as finished within the last 10 s or from 95 % of a duration above 10 s.
    static bool isFinishedPosition(qint64 positionMs, qint64 durationMs);
    QCoro::Task<> savePlaybackPosition(QString mediaType, qint64 mediaId, qint64 positionMs, qint64 durationMs,
                                       std::optional<int> seasonNumber = {}, std::optional<int> episodeNumber = {});
    qint64 getSavedPositionMs(qint64 mediaId, const QString &mediaType, std::optional<int> seasonNumber = {},
                              std::optional<int> episodeNumber = {}) const;
    qint64 getSavedDurationMs(qint64 mediaId) const;
    QCoro::Task<> saveSeriesProgress(QString mediaType, qint64 mediaId, SeriesProgress progress);
    std::optional<SeriesProgress> getSeriesProgress(const QString &mediaType, qint64 mediaId) const;
    QCoro::Task<> setPreferredStreamSource(QString key, QString sourceId);
    std::optional<QString> getPreferredStreamSource(const QString &key) const;
    QCoro::Task<> clearPreferredStreamSource(QString key);
    QCoro::Task<> recordStreamSourceFailure(QString key, std::optional<qint64> now = {});
    int streamSourceFailures(const QString &key) const;

private:
    QCoro::Task<std::unique_ptr<Box>> openBox(QString name, std::optional<BoxCipher> cipher);
    // A secure-store operation under the time limit (see Options).
    template <typename T>
    QCoro::Task<T> limited(QCoro::Task<T> work) const;
    QCoro::Task<std::optional<QByteArray>> settingsKey();
    QCoro::Task<> openSettingsBox();
    QCoro::Task<> rescueIntoEncryptedBox(BoxCipher cipher, BoxError::Kind failure);
    QCoro::Task<> restoreSealedBoxes(BoxCipher cipher);
    QCoro::Task<> migrateBox(Box *box);
    // Logs the skip line of `operation` and gives true when `box` is not open.
    bool skipWrite(const Box *box, const char *operation) const;
    QMap<QString, qint64> readTombstones(const QString &key) const;

    Logger m_log;
    const Clock &m_clock;
    QThreadPool &m_workers;
    std::shared_ptr<SecureStore> m_secure;
    Options m_options;
    std::unique_ptr<Box> m_favorites;
    std::unique_ptr<Box> m_history;
    std::unique_ptr<Box> m_playback;
    std::unique_ptr<Box> m_homeFeed;
    std::unique_ptr<Box> m_settings;
    std::optional<QString> m_runAnilistToken;
};

// The watched fraction of a title (0.05 … 1.0) for progress bars, or nothing to show.
std::optional<double> savedWatchFraction(const MediaItem &item, const HiveStorageService &storage);

} // namespace tavro::app
