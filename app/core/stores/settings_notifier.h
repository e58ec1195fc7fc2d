#pragma once
// SettingsNotifier: the application's current AppSettings. Every setter publishes the changed record at
// once (views rebuild with it) and then writes the whole record to the settings box; its task completes
// when the write is on disk and fails with the write's error (the published record stays). Changes that
// other code writes into the settings box (sync, account mirrors) are re-read and published, except while
// this notifier's own save is in flight, so a half-written record is never published.

#include "core/models/app_settings.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"

#include <QCoroTask>

#include <memory>

namespace tavro::app {

class SettingsNotifier {
public:
    explicit SettingsNotifier(HiveStorageService &storage);
    SettingsNotifier(const SettingsNotifier &) = delete;
    SettingsNotifier &operator=(const SettingsNotifier &) = delete;

    const AppSettings &state() const { return m_state.value(); }
    StateHolder<AppSettings> &states() { return m_state; }

    QCoro::Task<> setAniSkip(bool enabled);
    QCoro::Task<> setIntroDb(bool enabled);
    QCoro::Task<> setAutoNext(bool enabled);
    QCoro::Task<> setSubtitles(bool enabled);
    QCoro::Task<> setDarkMode(bool enabled);
    QCoro::Task<> setLocaleCode(QString code);
    QCoro::Task<> setPreferredSubtitleLanguage(std::optional<QString> language);
    QCoro::Task<> setPreferredVidaruServer(std::optional<QString> server);
    QCoro::Task<> setAutoCheckUpdates(bool enabled);
    QCoro::Task<> setSkippedUpdateVersion(std::optional<QString> version);
    // 2160, 1080, 720 and 480 are kept; anything else becomes 1080.
    QCoro::Task<> setPreferredResolution(int height);
    QCoro::Task<> setAutoSelectFastestStream(bool enabled);
    // "dub" for "dub", "sub" for anything else.
    QCoro::Task<> setPreferredAnimeAudio(QString audio);
    QCoro::Task<> setSearchScope(SearchScope scope);
    QCoro::Task<> setStreamSelectionSpeed(StreamSelectionSpeed speed);
    QCoro::Task<> setUiTheme(AppThemePreset preset);
    QCoro::Task<> setNavLayoutMode(NavLayoutMode mode);
    QCoro::Task<> markThemePromptSeen();
    QCoro::Task<> setAnilistAutoScrobble(bool enabled);

private:
    QCoro::Task<> updateStateAndSave(AppSettings settings);
    void load();

    HiveStorageService &m_storage;
    StateHolder<AppSettings> m_state;
    // Saves in flight; a count rather than a flag, so the end of one save does not lift the guard of
    // another still running. Shared with running saves, which may outlive the notifier.
    std::shared_ptr<int> m_savesInFlight = std::make_shared<int>(0);
    Subscription m_subscription;
};

} // namespace tavro::app
