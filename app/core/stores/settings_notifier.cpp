/*
 * Holds the current settings record and routes each setter through one path: copy the published
 * record with one field changed, publish the copy, then save it whole. Changes to the settings box
 * come back through a listener that re-reads the record, unless a save is still running. Because
 * the new record is published before the first wait, a second setter called straight after the
 * first builds on its change and does not write the old value back.
 */
#include "core/stores/settings_notifier.h"

namespace tavro::app {

// The first load gives views a record even when the box is not open; in that case there is no box
// to listen to and later changes come only from the setters.
SettingsNotifier::SettingsNotifier(HiveStorageService &storage) : m_storage(storage) {
    load();
    if (Box *box = m_storage.settingsListenable()) m_subscription = box->listen([this] { load(); });
}

// With two saves running the count is 2; when one ends it is 1, so box changes are still ignored
// until the other ends too.
void SettingsNotifier::load() {
    if (*m_savesInFlight > 0) return;
    m_state.set(m_storage.getSettings());
}

QCoro::Task<> SettingsNotifier::updateStateAndSave(AppSettings settings) {
    m_state.set(settings);
    // Copied into the coroutine frame because the code after the wait must not reach through a
    // notifier that may be gone. The count goes up before the save starts, so box changes during
    // the write already find the guard set.
    auto inFlight = m_savesInFlight;
    ++*inFlight;
    // The storage service outlives every notifier (it lives for the run), so only the flag is shared.
    HiveStorageService &storage = m_storage;
    try {
        co_await storage.saveSettings(std::move(settings));
    } catch (...) {
        // A failed save must lower the count as well, or load() would ignore box changes for the
        // rest of the notifier's life.
        --*inFlight;
        throw;
    }
    --*inFlight;
}

QCoro::Task<> SettingsNotifier::setAniSkip(bool v) { return updateStateAndSave(state().withAniSkipEnabled(v)); }
QCoro::Task<> SettingsNotifier::setIntroDb(bool v) { return updateStateAndSave(state().withIntroDbEnabled(v)); }
QCoro::Task<> SettingsNotifier::setAutoNext(bool v) { return updateStateAndSave(state().withAutoNextEnabled(v)); }
QCoro::Task<> SettingsNotifier::setSubtitles(bool v) { return updateStateAndSave(state().withSubtitlesEnabled(v)); }
QCoro::Task<> SettingsNotifier::setDarkMode(bool v) { return updateStateAndSave(state().withIsDarkMode(v)); }
QCoro::Task<> SettingsNotifier::setLocaleCode(QString v) { return updateStateAndSave(state().withLocaleCode(std::move(v))); }
QCoro::Task<> SettingsNotifier::setPreferredSubtitleLanguage(std::optional<QString> v) {
    return updateStateAndSave(state().withPreferredSubtitleLanguage(std::move(v)));
}
QCoro::Task<> SettingsNotifier::setPreferredVidaruServer(std::optional<QString> v) {
    return updateStateAndSave(state().withPreferredVidaruServer(std::move(v)));
}
QCoro::Task<> SettingsNotifier::setAutoCheckUpdates(bool v) { return updateStateAndSave(state().withAutoCheckUpdates(v)); }
QCoro::Task<> SettingsNotifier::setSkippedUpdateVersion(std::optional<QString> v) {
    return updateStateAndSave(state().withSkippedUpdateVersion(std::move(v)));
}
// Normalized before publishing, so views and the box get the same value: 1440 is published and
// saved as 1080.
QCoro::Task<> SettingsNotifier::setPreferredResolution(int height) {
    return updateStateAndSave(state().withPreferredResolution(normalizePreferredResolution(height)));
}
QCoro::Task<> SettingsNotifier::setAutoSelectFastestStream(bool v) {
    return updateStateAndSave(state().withAutoSelectFastestStream(v));
}
// The comparison is case-sensitive, so "DUB" is stored as "sub".
QCoro::Task<> SettingsNotifier::setPreferredAnimeAudio(QString audio) {
    return updateStateAndSave(state().withPreferredAnimeAudio(audio == QLatin1String("dub") ? QStringLiteral("dub")
                                                                                            : QStringLiteral("sub")));
}
QCoro::Task<> SettingsNotifier::setSearchScope(SearchScope v) { return updateStateAndSave(state().withSearchScope(v)); }
QCoro::Task<> SettingsNotifier::setStreamSelectionSpeed(StreamSelectionSpeed v) {
    return updateStateAndSave(state().withStreamSelectionSpeed(v));
}
QCoro::Task<> SettingsNotifier::setUiTheme(AppThemePreset v) { return updateStateAndSave(state().withUiTheme(v)); }
QCoro::Task<> SettingsNotifier::setNavLayoutMode(NavLayoutMode v) { return updateStateAndSave(state().withNavLayoutMode(v)); }
QCoro::Task<> SettingsNotifier::markThemePromptSeen() { return updateStateAndSave(state().withHasSeenThemePrompt(true)); }
QCoro::Task<> SettingsNotifier::setAnilistAutoScrobble(bool v) {
    return updateStateAndSave(state().withAnilistAutoScrobble(v));
}

} // namespace tavro::app
