/*
 * Presents the settings as sections of cards, plain variant maps built from the current settings,
 * account state and texts, and turns card presses into writes, account calls or requests to the
 * view. start() listens to those three sources, and each leads to refresh(), which tells the view
 * to read again. sections() recomputes the cards on each call, so a press changes no card
 * directly: it starts a write, and the new state comes back through the subscription. The update
 * check is the one longer task, tracked by m_checking.
 */
#include "features/settings/tv_settings_model.h"

#include "core/async.h"
#include "features/settings/theme_discovery_model.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

namespace tavro::app {

namespace {

// One row as the view sees it. A new field reaches QML only if toMap() also gets a key for it, and
// `id` is what press() branches on.
struct Card {
    QString id, kind, title, description, icon, value, status;
    bool on = false, loading = false, enabled = true, destructive = false, accentBar = false, autofocus = false;

    QVariantMap toMap() const {
        return {{QStringLiteral("id"), id},          {QStringLiteral("kind"), kind},
                {QStringLiteral("title"), title},    {QStringLiteral("description"), description},
                {QStringLiteral("icon"), icon},      {QStringLiteral("value"), value},
                {QStringLiteral("status"), status},  {QStringLiteral("on"), on},
                {QStringLiteral("loading"), loading}, {QStringLiteral("enabled"), enabled},
                {QStringLiteral("destructive"), destructive}, {QStringLiteral("accentBar"), accentBar},
                {QStringLiteral("autofocus"), autofocus}};
    }
};

// Leaves `on`, `value` and the flags at their defaults; callers set loading, destructive and the
// like on the returned card.
Card action(QString id, QString title, QString description, QString icon, QString status = {}) {
    return Card{.id = std::move(id), .kind = QStringLiteral("action"), .title = std::move(title),
                .description = std::move(description), .icon = std::move(icon), .status = std::move(status)};
}

// `on` and `value` are separate because some of these cards have more than two states. The
// navigation layout is "on" for anything but automatic, yet shows three different labels.
Card toggle(QString id, QString title, QString description, QString icon, bool on, QString value) {
    return Card{.id = std::move(id), .kind = QStringLiteral("toggle"), .title = std::move(title),
                .description = std::move(description), .icon = std::move(icon), .value = std::move(value), .on = on};
}

// A card with enabled = false is still listed, but press() ignores it.
Card valueCard(QString id, QString title, QString description, QString icon, QString value, bool enabled = true) {
    return Card{.id = std::move(id), .kind = QStringLiteral("value"), .title = std::move(title),
                .description = std::move(description), .icon = std::move(icon), .value = std::move(value),
                .enabled = enabled};
}

QString onOff(const ui::AppLocalizations &t, bool on) { return on ? t.settingsOn() : t.settingsOff(); }

// No value, an empty text and a text of spaces all count as unset.
bool isBlank(const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); }

constexpr int kQualities[] = {2160, 1080, 720, 480};

} // namespace

QString lastSyncedClock(qint64 epochMs) {
    // Uses the device's time zone and pads both parts to two digits, so five past nine gives
    // "09:05". The date is dropped, so a sync from an earlier day looks the same.
    const QTime time = QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().time();
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// The QML route: properties are assigned after construction, and nothing is subscribed until
// componentComplete().
TvSettingsModel::TvSettingsModel(QObject *parent) : QObject(parent) {}

TvSettingsModel::TvSettingsModel(SettingsServices &services, QObject *parent) : QObject(parent) {
    // The services are set while m_started is still false, so this call does not start anything
    // and componentComplete() starts the model exactly once.
    setServicesObject(&services);
    componentComplete();
}

TvSettingsModel::~TvSettingsModel() = default;

void TvSettingsModel::setServicesObject(QObject *services) {
    // An object of another type casts to null and is treated as removing the services.
    auto *typed = qobject_cast<SettingsServices *>(services);
    if (typed == m_services) return;
    m_services = typed;
    Q_EMIT servicesChanged();
    // Before completion the pointer is only stored. Afterwards a swap has to subscribe again, and
    // start() with null just drops the old subscriptions.
    if (m_started) start();
}

void TvSettingsModel::componentComplete() {
    m_started = true;
    start();
}

void TvSettingsModel::start() {
    // The old listeners go before the null check, so clearing the services also stops their
    // callbacks. On the first run there is nothing to release, and disconnecting an empty
    // connection does no harm.
    m_settingsSubscription.reset();
    m_accountSubscription.reset();
    disconnect(m_l10nConnection);
    if (!m_services) return;
    // The callback captures `this`, so the subscription is kept in a member where a later start()
    // can release it.
    m_settingsSubscription = m_services->settings().states().listen([this](const AppSettings &, const AppSettings &) {
        refresh();
    });
    m_accountSubscription = m_services->account().state().listen(
        [this](const SettingsAccountState &, const SettingsAccountState &) { refresh(); });
    m_l10nConnection = connect(&m_services->l10n(), &ui::LocalizationState::changed, this, &TvSettingsModel::refresh);
    // Comes before refresh() so that the version card has its text the first time the view reads
    // it.
    loadPackageInfo();
    refresh();
}

// Separates two kinds of change. Signing in swaps the card "guest" for "account" and "signOut", so
// the ids differ and layoutChanged is sent as well; switching subtitles keeps the ids, so only
// `changed` is sent and the view can keep its rows.
void TvSettingsModel::refresh() {
    QVariantList layout;
    for (const QVariant &section : sections()) {
        const QVariantMap map = section.toMap();
        QStringList ids;
        for (const QVariant &card : map.value(QStringLiteral("cards")).toList())
            ids.append(card.toMap().value(QStringLiteral("id")).toString());
        layout.append(QVariantMap{{QStringLiteral("heading"), map.value(QStringLiteral("heading"))},
                                  {QStringLiteral("ids"), ids}});
    }
    // Headings change with the language only; the ids decide whether the view rebuilds.
    const auto idsOf = [](const QVariantList &list) {
        QVariantList ids;
        for (const QVariant &section : list) ids.append(section.toMap().value(QStringLiteral("ids")));
        return ids;
    };
    const bool structure = idsOf(layout) != idsOf(m_layout);
    // Stored even if only a heading changed, and before the signals, so a listener that reads the
    // layout gets the new one.
    m_layout = layout;
    if (structure) Q_EMIT layoutChanged();
    Q_EMIT changed();
}

// The same cards as sections(), looked up by id. Ids must be unique across all sections, since a
// later card would replace an earlier one with the same key.
QVariantMap TvSettingsModel::cards() const {
    QVariantMap all;
    for (const QVariant &section : sections()) {
        for (const QVariant &card : section.toMap().value(QStringLiteral("cards")).toList())
            all.insert(card.toMap().value(QStringLiteral("id")).toString(), card);
    }
    return all;
}

// Needs the services, because the timer comes from their container. The text is both kept in
// m_message, until the timer clears it, and sent once with its duration through messageRequested.
void TvSettingsModel::showMessage(const QString &text, bool success, int durationMs) {
    m_message = text;
    m_messageSuccess = success;
    Q_EMIT messageChanged();
    Q_EMIT messageRequested(text, success, durationMs);
    // The handle goes into one shared member, so a new message takes the place of the previous
    // message's handle.
    m_messageTimer = m_services->container().timers().singleShot(durationMs, [this] {
        m_message.clear();
        Q_EMIT messageChanged();
    });
}

void TvSettingsModel::loadPackageInfo() {
    // A version that cannot be read must not keep the screen from opening, so an exception leads
    // to the fallback text. Version 1.7.0 with build 16 reads "v1.7.0 (16)".
    try {
        const PackageVersion version = m_services->updater().config().packageVersion();
        m_versionText = QStringLiteral("v%1 (%2)").arg(version.version).arg(version.buildNumber);
    } catch (const std::exception &) {
        m_versionText = kFallbackVersion;
    }
}

// This getter and the link getters after it return 0 or an empty text without services, so QML
// bindings can run before the services are assigned.
int TvSettingsModel::uiTheme() const { return m_services ? int(m_services->settings().state().uiTheme) : 0; }

QString TvSettingsModel::shareUrl() const { return m_services ? m_services->links().updateSiteUrl : QString(); }
QString TvSettingsModel::shareHost() const { return m_services ? m_services->links().siteHost() : QString(); }
QString TvSettingsModel::shortLink() const { return m_services ? m_services->links().shortLink() : QString(); }
QString TvSettingsModel::shortCodeLine() const {
    return m_services ? QStringLiteral("Downloader: ") + m_services->links().shareShortCode : QString();
}
QString TvSettingsModel::chatUrl() const { return m_services ? m_services->links().communityChatUrl : QString(); }
QString TvSettingsModel::inviteUrl() const { return m_services ? m_services->links().communityInviteUrl : QString(); }

QString TvSettingsModel::headerChip() const {
    if (!m_services) return {};
    const auto &t = m_services->texts();
    // Lists four of the five sections, in screen order; the community section is left out.
    return QStringList{t.settingsSectionAccountSync(), t.settingsSectionAppearance(), t.settingsSectionPlayback(),
                       t.settingsSectionUpdates()}
        .join(QStringLiteral(" • "));
}

// Reads m_services unchecked, as navLayoutLabel() does too, so callers must have made sure it is
// set.
QString TvSettingsModel::selectionSpeedLabel(StreamSelectionSpeed speed) const {
    const auto &t = m_services->texts();
    switch (speed) {
    case StreamSelectionSpeed::fast: return t.settingsSpeedFast();
    case StreamSelectionSpeed::balanced: return t.settingsSpeedBalanced();
    case StreamSelectionSpeed::thorough: return t.settingsSpeedThorough();
    }
    return {};
}

QString TvSettingsModel::navLayoutLabel(NavLayoutMode mode) const {
    const auto &t = m_services->texts();
    switch (mode) {
    case NavLayoutMode::auto_: return t.settingsNavLayoutAuto();
    case NavLayoutMode::compact: return t.settingsNavLayoutCompact();
    case NavLayoutMode::expanded: return t.settingsNavLayoutExpanded();
    }
    return {};
}

// Collects the cards per group first and turns them into maps at the end. It changes no state, so
// it can be called as often as needed; without services the list is empty.
QVariantList TvSettingsModel::sections() const {
    if (!m_services) return {};
    const ui::AppLocalizations &t = m_services->texts();
    const AppSettings &s = m_services->settings().state();
    const SettingsAccountState &a = m_services->account().state().value();

    QList<Card> account;
    if (!a.signedIn) {
        Card guest = action(QStringLiteral("guest"), t.settingsGuestTitle(), t.settingsGuestDescription(),
                            QStringLiteral("person_outline"), t.settingsSignIn());
        // The first card takes the initial focus. Either this one or the signed-in user's card is
        // built, never both, so exactly one card carries autofocus.
        guest.accentBar = guest.autofocus = true;
        account.append(guest);
    } else {
        // An account without a name is shown by its e-mail address, which also appears on the
        // sign-out card.
        const QString name = a.userName.isEmpty() ? a.userEmail : a.userName;
        Card user = action(QStringLiteral("account"), name,
                           a.lastSyncedAt ? t.text(ui::TextKey::settingsLastSynced, {lastSyncedClock(*a.lastSyncedAt)})
                                          : t.settingsNotSyncedYet(),
                           QStringLiteral("person"), a.syncing ? t.settingsSyncing() : t.settingsSyncNow());
        user.accentBar = user.autofocus = true;
        // `loading` does more than show progress: press() refuses a loading card, so no second
        // sync starts from here while one runs.
        user.loading = a.syncing;
        account.append(user);
        Card signOut = action(QStringLiteral("signOut"), t.settingsSignOut(), a.userEmail, QStringLiteral("logout"),
                              t.settingsSignOut());
        signOut.destructive = true;
        account.append(signOut);
    }
    // Independent of the sign-in above, so the link card appears for guests too. Both branches use
    // the id "anilist", and linking therefore only adds the disconnect card to the layout.
    if (!a.anilistLinked) {
        account.append(action(QStringLiteral("anilist"), QStringLiteral("AniList"), t.settingsAnilistDescription(),
                              QStringLiteral("auto_awesome"), t.settingsConnectAnilist()));
    } else {
        const QString connected = t.text(ui::TextKey::settingsAnilistConnectedAs, {a.anilistViewerName});
        Card linked = action(QStringLiteral("anilist"), connected, QStringLiteral("AniList"), QStringLiteral("auto_awesome"),
                             t.settingsSyncAnilist());
        linked.loading = a.anilistListLoading;
        account.append(linked);
        Card disconnectCard = action(QStringLiteral("anilistDisconnect"), t.settingsDisconnect(), connected,
                                     QStringLiteral("link_off"), t.settingsDisconnect());
        disconnectCard.destructive = true;
        account.append(disconnectCard);
    }
    account.append(toggle(QStringLiteral("autoScrobble"), t.settingsAutoScrobble(), t.settingsAnilistDescription(),
                          QStringLiteral("sync"), s.anilistAutoScrobble, onOff(t, s.anilistAutoScrobble)));

    QList<Card> appearance;
    // Built by hand because no helper makes this kind. It has no branch in press(); a theme is
    // chosen through selectTheme().
    appearance.append(Card{.id = QStringLiteral("themeGallery"), .kind = QStringLiteral("themeGallery"),
                           .title = t.settingsTheme(), .description = t.settingsThemeDescription(),
                           .icon = QStringLiteral("palette")});
    appearance.append(toggle(QStringLiteral("navLayout"), t.settingsNavLayout(), t.settingsNavLayoutDescription(),
                             QStringLiteral("view_sidebar"), s.navLayoutMode != NavLayoutMode::auto_,
                             navLayoutLabel(s.navLayoutMode)));
    appearance.append(toggle(QStringLiteral("darkMode"), t.settingsDarkMode(), t.settingsDarkModeDescription(),
                             s.isDarkMode ? QStringLiteral("dark_mode") : QStringLiteral("light_mode"), s.isDarkMode,
                             s.isDarkMode ? t.settingsDark() : t.settingsLight()));
    // A code other than zh or vi is shown as EN. The card is permanently "on", since a language
    // has no off state.
    const QString language = s.localeCode == QLatin1String("zh")   ? QStringLiteral("中文")
                             : s.localeCode == QLatin1String("vi") ? QStringLiteral("VI")
                                                                   : QStringLiteral("EN");
    appearance.append(toggle(QStringLiteral("language"), t.settingsLanguage(), t.settingsLanguageDescription(),
                             QStringLiteral("language"), true, language));

    QList<Card> playback;
    playback.append(toggle(QStringLiteral("subtitles"), t.settingsSubtitles(), t.settingsSubtitlesDescription(),
                           QStringLiteral("subtitles"), s.subtitlesEnabled, onOff(t, s.subtitlesEnabled)));
    playback.append(toggle(QStringLiteral("autoNext"), t.settingsAutoNext(), t.settingsAutoNextDescription(),
                           QStringLiteral("skip_next"), s.autoNextEnabled, onOff(t, s.autoNextEnabled)));
    playback.append(toggle(QStringLiteral("aniSkip"), t.settingsAniSkip(), t.settingsAniSkipDescription(),
                           QStringLiteral("fast_forward"), s.aniSkipEnabled, onOff(t, s.aniSkipEnabled)));
    playback.append(toggle(QStringLiteral("introDb"), t.settingsIntroDb(), t.settingsIntroDbDescription(),
                           QStringLiteral("movie_filter"), s.introDbEnabled, onOff(t, s.introDbEnabled)));
    // A blank server name means automatic choice, and the alias is shown only when a server is
    // set.
    const bool serverSet = !isBlank(s.preferredVidaruServer);
    const QString alias = vidaruServerAlias(s.preferredVidaruServer);
    playback.append(toggle(QStringLiteral("preferredServer"), t.settingsPreferredServer(),
                           serverSet ? t.text(ui::TextKey::settingsPreferredServerCurrent, {alias})
                                     : t.settingsPreferredServerAuto(),
                           QStringLiteral("dns"), serverSet, serverSet ? alias : t.settingsAuto()));
    playback.append(valueCard(QStringLiteral("preferredQuality"), t.settingsPreferredQuality(),
                              t.settingsPreferredQualityDescription(), QStringLiteral("high_quality"),
                              QString::number(s.preferredResolution) + QLatin1Char('p')));
    playback.append(toggle(QStringLiteral("autoSelectFastest"), t.settingsAutoSelectFastest(),
                           t.settingsAutoSelectFastestDescription(), QStringLiteral("speed"), s.autoSelectFastestStream,
                           onOff(t, s.autoSelectFastestStream)));
    // Without automatic selection the speed has no use, so the card is disabled but not removed.
    // The ids stay the same and the view does not rebuild.
    playback.append(valueCard(QStringLiteral("selectionSpeed"), t.settingsSelectionSpeed(),
                              t.settingsSelectionSpeedDescription(), QStringLiteral("speed"),
                              selectionSpeedLabel(s.streamSelectionSpeed), s.autoSelectFastestStream));
    // Anything other than "dub" counts as sub, which matches the test in press().
    const QString audio = s.preferredAnimeAudio == QLatin1String("dub") ? t.settingsAnimeAudioDub() : t.settingsAnimeAudioSub();
    playback.append(valueCard(QStringLiteral("animeAudio"), t.settingsAnimeAudio(), t.settingsAnimeAudioDescription(),
                              QStringLiteral("audiotrack"), audio.toUpper()));

    QList<Card> updates;
    // The loading text covers the time before loadPackageInfo() has run. An "info" card has no
    // branch in press() and does nothing there.
    updates.append(Card{.id = QStringLiteral("currentVersion"), .kind = QStringLiteral("info"),
                        .title = t.settingsCurrentVersion(), .icon = QStringLiteral("info"),
                        .value = m_versionText.isEmpty() ? t.settingsLoading() : m_versionText});
    updates.append(toggle(QStringLiteral("autoCheckUpdates"), t.settingsAutoCheckUpdates(),
                          t.settingsAutoCheckUpdatesDescription(), QStringLiteral("autorenew"), s.autoCheckUpdates,
                          onOff(t, s.autoCheckUpdates)));
    // While a check runs, title, icon and loading change but the id does not, so the card keeps
    // its place.
    Card check = action(QStringLiteral("checkUpdates"), m_checking ? t.settingsCheckingForUpdates() : t.settingsCheckForUpdates(),
                        t.text(ui::TextKey::settingsCheckForUpdatesDescription, {m_services->links().siteHost()}),
                        m_checking ? QStringLiteral("hourglass_top") : QStringLiteral("system_update"));
    check.loading = m_checking;
    updates.append(check);

    QList<Card> community;
    community.append(action(QStringLiteral("shareApp"), t.settingsShareApp(), t.settingsShareAppDescription(),
                            QStringLiteral("qr_code_2")));
    community.append(action(QStringLiteral("community"), t.settingsCommunity(), t.settingsCommunityDescription(),
                            QStringLiteral("forum")));

    QVariantList out;
    // The order of the calls below is the order on screen. `heading` is the upper-case form for
    // display, next to the title as translated.
    const auto section = [&](const QString &title, const QList<Card> &cards) {
        QVariantList list;
        for (const Card &c : cards) list.append(c.toMap());
        out.append(QVariantMap{{QStringLiteral("title"), title},
                               {QStringLiteral("heading"), title.toUpper()},
                               {QStringLiteral("cards"), list}});
    };
    section(t.settingsSectionAccountSync(), account);
    section(t.settingsSectionAppearance(), appearance);
    section(t.settingsSectionPlayback(), playback);
    section(t.settingsSectionUpdates(), updates);
    section(t.settingsSectionCommunity(), community);
    return out;
}

// Rebuilds the list and searches it, so the answer reflects the state at this moment. An unknown
// id gives an empty map, which press() relies on.
QVariantMap TvSettingsModel::card(const QString &id) const {
    for (const QVariant &section : sections()) {
        for (const QVariant &card : section.toMap().value(QStringLiteral("cards")).toList()) {
            if (card.toMap().value(QStringLiteral("id")).toString() == id) return card.toMap();
        }
    }
    return {};
}

// Does not wait for the write; the screen follows when the settings subscription reports the new
// state. `what` tells the writes apart in the log tag. The caller must have checked m_services.
void TvSettingsModel::store(QCoro::Task<> write, const char *what) {
    fireAndForget(std::move(write), m_services->container().log(),
                  QStringLiteral("[settings] ") + QString::fromLatin1(what));
}

void TvSettingsModel::press(const QString &id) {
    if (!m_services) return;
    // The card is looked up afresh, so the decision does not rest on what the view last drew.
    // Unknown, loading and disabled cards are ignored: "selectionSpeed" does nothing while
    // automatic selection is off.
    const QVariantMap current = card(id);
    if (current.isEmpty() || current.value(QStringLiteral("loading")).toBool() ||
        !current.value(QStringLiteral("enabled")).toBool())
        return;
    SettingsNotifier &n = m_services->settings();
    SettingsAccountPort &account = m_services->account();
    // A copy, so the values a branch tests and negates stay fixed even if starting a write changes
    // the live state.
    const AppSettings s = n.state();

    if (id == QLatin1String("guest")) {
        Q_EMIT pageRequested(QStringLiteral("auth"));
    } else if (id == QLatin1String("account")) {
        account.syncNow();
    } else if (id == QLatin1String("signOut")) {
        account.signOut();
    } else if (id == QLatin1String("anilist")) {
        // One id stands for two cards, so the account state decides between refreshing the list
        // and opening the link page.
        if (account.state().value().anilistLinked)
            account.refreshAniList();
        else
            Q_EMIT pageRequested(QStringLiteral("anilistLink"));
    } else if (id == QLatin1String("anilistDisconnect")) {
        account.disconnectAniList();
    } else if (id == QLatin1String("autoScrobble")) {
        store(n.setAnilistAutoScrobble(!s.anilistAutoScrobble), "auto-scrobble");
    } else if (id == QLatin1String("navLayout")) {
        // Goes round from automatic to compact to expanded and back to automatic.
        const NavLayoutMode next = s.navLayoutMode == NavLayoutMode::auto_     ? NavLayoutMode::compact
                                   : s.navLayoutMode == NavLayoutMode::compact ? NavLayoutMode::expanded
                                                                               : NavLayoutMode::auto_;
        store(n.setNavLayoutMode(next), "navigation layout");
    } else if (id == QLatin1String("darkMode")) {
        store(n.setDarkMode(!s.isDarkMode), "dark mode");
    } else if (id == QLatin1String("language")) {
        // The round is en, zh, vi and back to en; any other stored code also goes to en.
        const QString next = s.localeCode == QLatin1String("en")   ? QStringLiteral("zh")
                             : s.localeCode == QLatin1String("zh") ? QStringLiteral("vi")
                                                                   : QStringLiteral("en");
        store(n.setLocaleCode(next), "language");
    } else if (id == QLatin1String("subtitles")) {
        store(n.setSubtitles(!s.subtitlesEnabled), "subtitles");
    } else if (id == QLatin1String("autoNext")) {
        store(n.setAutoNext(!s.autoNextEnabled), "auto-next");
    } else if (id == QLatin1String("aniSkip")) {
        store(n.setAniSkip(!s.aniSkipEnabled), "AniSkip");
    } else if (id == QLatin1String("introDb")) {
        store(n.setIntroDb(!s.introDbEnabled), "IntroDB");
    } else if (id == QLatin1String("preferredServer")) {
        // A press can only return to automatic choice. No server is picked here.
        store(n.setPreferredVidaruServer(std::nullopt), "preferred server");
    } else if (id == QLatin1String("preferredQuality")) {
        // The choice is made in a dialog that lists qualityOptions(), and comes back through
        // chooseQuality(). The speed card works the same way with its own pair.
        Q_EMIT dialogRequested(QStringLiteral("quality"));
    } else if (id == QLatin1String("autoSelectFastest")) {
        store(n.setAutoSelectFastestStream(!s.autoSelectFastestStream), "fastest stream");
    } else if (id == QLatin1String("selectionSpeed")) {
        Q_EMIT dialogRequested(QStringLiteral("speed"));
    } else if (id == QLatin1String("animeAudio")) {
        store(n.setPreferredAnimeAudio(s.preferredAnimeAudio == QLatin1String("dub") ? QStringLiteral("sub")
                                                                                      : QStringLiteral("dub")),
              "anime audio");
    } else if (id == QLatin1String("autoCheckUpdates")) {
        store(n.setAutoCheckUpdates(!s.autoCheckUpdates), "auto-check");
    } else if (id == QLatin1String("checkUpdates")) {
        // Does not go through store(), since this is no settings write and has its own log tag.
        fireAndForget(manualUpdateCheck(), m_services->container().log(), QStringLiteral("[AppUpdater] manual check"));
    } else if (id == QLatin1String("shareApp")) {
        Q_EMIT dialogRequested(QStringLiteral("share"));
    } else if (id == QLatin1String("community")) {
        Q_EMIT dialogRequested(QStringLiteral("community"));
    }
}

void TvSettingsModel::selectTheme(int preset) {
    // The number comes from the view and is checked before the cast, with kineticHub taken as the
    // last preset.
    if (!m_services || preset < 0 || preset > int(AppThemePreset::kineticHub)) return;
    store(m_services->settings().setUiTheme(AppThemePreset(preset)), "theme");
}

QVariantList TvSettingsModel::qualityOptions() const {
    QVariantList rows;
    // Without services 1080 is marked, so the list still has a current row. A stored height that
    // is not in kQualities marks none.
    const int current = m_services ? m_services->settings().state().preferredResolution : 1080;
    for (int height : kQualities)
        rows.append(QVariantMap{{QStringLiteral("value"), height},
                                {QStringLiteral("label"), QString::number(height) + QLatin1Char('p')},
                                {QStringLiteral("current"), height == current}});
    return rows;
}

void TvSettingsModel::chooseQuality(int height) {
    if (m_services) store(m_services->settings().setPreferredResolution(height), "preferred quality");
}

QVariantList TvSettingsModel::speedOptions() const {
    QVariantList rows;
    if (!m_services) return rows;
    const StreamSelectionSpeed current = m_services->settings().state().streamSelectionSpeed;
    // `value` is the enum as a number, which is what chooseSpeed() takes back. The cast there
    // relies on `thorough` being the last enumerator.
    for (StreamSelectionSpeed speed : {StreamSelectionSpeed::fast, StreamSelectionSpeed::balanced, StreamSelectionSpeed::thorough})
        rows.append(QVariantMap{{QStringLiteral("value"), int(speed)},
                                {QStringLiteral("label"), selectionSpeedLabel(speed)},
                                {QStringLiteral("current"), speed == current}});
    return rows;
}

void TvSettingsModel::chooseSpeed(int speed) {
    if (!m_services || speed < 0 || speed > int(StreamSelectionSpeed::thorough)) return;
    store(m_services->settings().setStreamSelectionSpeed(StreamSelectionSpeed(speed)), "selection speed");
}

QCoro::Task<> TvSettingsModel::manualUpdateCheck() {
    // A second call during a check ends here, which protects the flag even from callers that
    // bypass the card.
    if (m_checking || !m_services) co_return;
    m_checking = true;
    // Runs before the first wait, so the card shows the check and refuses presses at once.
    refresh();
    // The wait can outlast both the screen and its services. These guards live in the coroutine's
    // own frame, so they can be tested afterwards without touching `this`.
    QPointer<TvSettingsModel> self(this);
    QPointer<SettingsServices> services(m_services);
    // The failure is kept instead of being handled in the catch block, so that success and failure
    // both pass through the same clean-up below.
    std::exception_ptr failure;
    UpdateCheckResult result;
    try {
        auto checking = m_services->updater().checkForUpdate(true);
        result = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;  // the screen went away: neither a message nor the dialog
    // The card is freed before the result is looked at, so it works again after a failure too.
    m_checking = false;
    refresh();
    // Passed on to fireAndForget() in press(). The user gets no message for an exception, only for
    // a result with the status `error`.
    if (failure) std::rethrow_exception(failure);
    if (!services) co_return;
    const auto &t = services->texts();
    switch (result.status) {
    case UpdateCheckStatus::updateAvailable:
        // The services keep the manifest, and the signal carries what holdOffer() returns for it.
        // A result without a manifest opens nothing.
        if (result.manifest) Q_EMIT updateDialogRequested(services->holdOffer(*result.manifest));
        break;
    case UpdateCheckStatus::upToDate:
        showMessage(t.settingsUpToDate(), true, kUpToDateMessageMs);
        break;
    case UpdateCheckStatus::error:
        // The updater's own message comes first; the general text stands in only when that is
        // empty.
        showMessage(result.errorMessage.isEmpty() ? t.settingsUpdateCheckFailed() : result.errorMessage, false,
                    kErrorMessageMs);
        break;
    // Ends without a message or dialog; the only visible effect is the card going back to normal.
    case UpdateCheckStatus::skipped:
        break;
    }
}

} // namespace tavro::app
