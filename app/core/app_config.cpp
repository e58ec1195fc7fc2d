/*
 * Settles the settings the application runs with: the build's defaults, then the user's file, then
 * the environment, and reports the features left without a value. The table kEntries ties each
 * setting's name to a field of the record and to a kind, and every loop over settings walks that
 * table, so a field without a row is neither read from a layer, checked nor reported. Values from
 * the file and the environment pass through apply, which trims and checks before it writes, so a
 * refused value cannot wipe out an earlier one. The defaults get the same check in builtIn, but
 * without a log line.
 */
#include "core/app_config.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <array>
#include <optional>

// The build's defaults (app/CMakeLists.txt passes the cache variables of the same names).
#ifndef TAVRO_TMDB_API_BASE_URL
#define TAVRO_TMDB_API_BASE_URL ""
#endif
#ifndef TAVRO_TMDB_IMAGE_BASE_URL
// A fallback has to be a string literal: builtIn hands the macro to QStringLiteral, which takes
// nothing else.
#define TAVRO_TMDB_IMAGE_BASE_URL ""
#endif
#ifndef TAVRO_TMDB_READ_TOKEN
#define TAVRO_TMDB_READ_TOKEN ""
#endif
#ifndef TAVRO_PLACEHOLDER_IMAGE_BASE_URL
#define TAVRO_PLACEHOLDER_IMAGE_BASE_URL ""
#endif
#ifndef TAVRO_ANILIST_API_URL
#define TAVRO_ANILIST_API_URL ""
#endif
#ifndef TAVRO_ACCOUNT_BASE_URL
#define TAVRO_ACCOUNT_BASE_URL ""
#endif
#ifndef TAVRO_EDGE_BASE_URL
#define TAVRO_EDGE_BASE_URL ""
#endif
#ifndef TAVRO_SUBTITLE_DATABASE_BASE_URL
#define TAVRO_SUBTITLE_DATABASE_BASE_URL ""
#endif
#ifndef TAVRO_ANIME_SUBTITLE_ARCHIVE_BASE_URL
#define TAVRO_ANIME_SUBTITLE_ARCHIVE_BASE_URL ""
#endif
#ifndef TAVRO_ANIME_SUBTITLE_STORAGE_BASE_URL
#define TAVRO_ANIME_SUBTITLE_STORAGE_BASE_URL ""
#endif
#ifndef TAVRO_ANIME_DEFAULT_REFERER
#define TAVRO_ANIME_DEFAULT_REFERER ""
#endif
#ifndef TAVRO_INTRODB_BASE_URL
#define TAVRO_INTRODB_BASE_URL ""
#endif
#ifndef TAVRO_ANISKIP_BASE_URL
#define TAVRO_ANISKIP_BASE_URL ""
#endif
#ifndef TAVRO_UPDATE_SITE_URL
#define TAVRO_UPDATE_SITE_URL ""
#endif
#ifndef TAVRO_UPDATE_PLATFORM
#define TAVRO_UPDATE_PLATFORM ""
#endif
#ifndef TAVRO_SHARE_SHORT_CODE
#define TAVRO_SHARE_SHORT_CODE ""
#endif
#ifndef TAVRO_COMMUNITY_CHAT_URL
#define TAVRO_COMMUNITY_CHAT_URL ""
#endif
#ifndef TAVRO_COMMUNITY_INVITE_URL
#define TAVRO_COMMUNITY_INVITE_URL ""
#endif
#ifndef TAVRO_VIDEO_SITE_HOST
#define TAVRO_VIDEO_SITE_HOST ""
#endif

namespace tavro::app {

namespace {

using enum AppConfigKind;

// A new setting needs a row here as well as its macro, its field and its assignment in builtIn.
// Settings that serve one feature together, such as the metadata address and its token, repeat the
// same feature text, so the log can name whichever of them is absent. The row order is also the
// order of the log's list.
constexpr std::array kEntries{
    AppConfigEntry{"TAVRO_TMDB_API_BASE_URL", &AppConfig::tmdbApiBaseUrl, BaseUrl,
                   "film and series metadata: home rows, details, search"},
    AppConfigEntry{"TAVRO_TMDB_IMAGE_BASE_URL", &AppConfig::tmdbImageBaseUrl, BaseUrl,
                   "posters, backdrops, stills and photos"},
    AppConfigEntry{"TAVRO_TMDB_READ_TOKEN", &AppConfig::tmdbReadToken, Token,
                   "film and series metadata: home rows, details, search"},
    AppConfigEntry{"TAVRO_PLACEHOLDER_IMAGE_BASE_URL", &AppConfig::placeholderImageBaseUrl, BaseUrl,
                   "placeholder artwork for titles without any"},
    AppConfigEntry{"TAVRO_ANILIST_API_URL", &AppConfig::anilistApiUrl, Url,
                   "anime browsing and AniList list tracking"},
    AppConfigEntry{"TAVRO_ACCOUNT_BASE_URL", &AppConfig::accountBaseUrl, BaseUrl,
                   "account sign-in and library sync"},
    AppConfigEntry{"TAVRO_EDGE_BASE_URL", &AppConfig::edgeBaseUrl, BaseUrl,
                   "source catalogue updates, Asian dramas, sports and IPTV channels"},
    AppConfigEntry{"TAVRO_SUBTITLE_DATABASE_BASE_URL", &AppConfig::subtitleDatabaseBaseUrl, BaseUrl,
                   "subtitles for films and series"},
    AppConfigEntry{"TAVRO_ANIME_SUBTITLE_ARCHIVE_BASE_URL", &AppConfig::animeSubtitleArchiveBaseUrl, BaseUrl,
                   "anime subtitles (look-up)"},
    AppConfigEntry{"TAVRO_ANIME_SUBTITLE_STORAGE_BASE_URL", &AppConfig::animeSubtitleStorageBaseUrl, BaseUrl,
                   "anime subtitles (downloads)"},
    AppConfigEntry{"TAVRO_ANIME_DEFAULT_REFERER", &AppConfig::animeDefaultReferer, Url,
                   "a Referer for anime streams that name none"},
    AppConfigEntry{"TAVRO_INTRODB_BASE_URL", &AppConfig::introdbBaseUrl, BaseUrl,
                   "skip intro and credits in films and series"},
    AppConfigEntry{"TAVRO_ANISKIP_BASE_URL", &AppConfig::aniskipBaseUrl, BaseUrl,
                   "skip opening and ending in anime"},
    AppConfigEntry{"TAVRO_UPDATE_SITE_URL", &AppConfig::updateSiteUrl, BaseUrl,
                   "update checks, and the download site shown in the settings"},
    AppConfigEntry{"TAVRO_UPDATE_PLATFORM", &AppConfig::updatePlatform, Word,
                   "update installs (the manifest's entry for this platform)"},
    AppConfigEntry{"TAVRO_SHARE_SHORT_CODE", &AppConfig::shareShortCode, Word,
                   "the download page's short code in the share dialog"},
    AppConfigEntry{"TAVRO_COMMUNITY_CHAT_URL", &AppConfig::communityChatUrl, Url,
                   "the community chat link in the settings"},
    AppConfigEntry{"TAVRO_COMMUNITY_INVITE_URL", &AppConfig::communityInviteUrl, Url,
                   "the community invite link in the settings"},
    AppConfigEntry{"TAVRO_VIDEO_SITE_HOST", &AppConfig::videoSiteHost, Host, "trailers"},
};

// Longer than any real token or address; keeps a runaway value out of headers and logs.
constexpr qsizetype kMaxValueLength = 4096;

// The text completes "it must be ..." in apply's warning, so it has to stay a noun phrase.
QString kindText(AppConfigKind kind) {
    switch (kind) {
    case BaseUrl:
    case Url: return QStringLiteral("an https address (http only to loopback)");
    case Token:
    case Word: return QStringLiteral("printable characters without spaces");
    case Host: return QStringLiteral("a host name");
    }
    return {};
}

bool isWebAddress(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment()) return false;
    return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
}

// The value in its kept form, or nothing when it is not of its kind.
std::optional<QString> normalized(const QString &value, AppConfigKind kind) {
    // The limit is inclusive: 4096 UTF-16 units pass, 4097 are refused.
    if (value.size() > kMaxValueLength) return std::nullopt;
    switch (kind) {
    case BaseUrl: {
        // Strict mode refuses a malformed address, where QUrl's default tolerant mode would try to
        // repair it.
        const QUrl url(value, QUrl::StrictMode);
        if (!isWebAddress(url) || url.hasQuery()) return std::nullopt;
        QString kept = value;
        while (kept.endsWith(QLatin1Char('/'))) kept.chop(1);
        return kept;
    }
    case Url:
        if (!isWebAddress(QUrl(value, QUrl::StrictMode))) return std::nullopt;
        return value;
    case Token:
    case Word:
        for (const QChar c : value) {
            // What passes is '!' (0x21) to '~' (0x7e). Spaces, tabs, line breaks and everything
            // outside ASCII refuse the whole value; nothing is stripped out of its middle.
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return std::nullopt;
        }
        return value;
    case Host: {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(value, QUrl::StrictMode);
        // The extra character tests matter because setHost accepts a bare IPv6 address such as
        // "::1"; the ':' test refuses it, along with "host:8080".
        if (!url.isValid() || url.host().isEmpty() || value.contains(QLatin1Char(':')) ||
            value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('@'))) {
            return std::nullopt;
        }
        // QUrl's form of the host is returned, in lower case: "Video.Example.ORG" is kept as
        // "video.example.org".
        return url.host();
    }
    }
    return std::nullopt;
}

// Lays one layer's value over `config`; blank values set nothing. True when it set the value.
bool apply(AppConfig &config, const AppConfigEntry &entry, const QString &raw, const QString &where,
           const Logger &log) {
    const QString value = raw.trimmed();
    // A blank value leaves the layer below in force, so an empty environment variable cannot clear
    // what the file has set. This is not a refusal and logs nothing.
    if (value.isEmpty()) return false;
    const std::optional<QString> kept = normalized(value, entry.kind);
    if (!kept) {
        // The message carries the setting's name and its layer but not the value, which may be a
        // token. The three texts go into one arg call, so a "%3" inside a file path is not taken
        // for a placeholder.
        log.warning(QStringLiteral("[config] %1 from %2 is refused: it must be %3; the earlier value stays")
                        .arg(QLatin1String(entry.name), where, kindText(entry.kind)));
        return false;
    }
    // The member pointer picks the field to write, which lets one function serve every setting.
    config.*entry.field = *kept;
    return true;
}

// A key of the file as text: QSettings reads "a,b" as a list.
QString settingText(const QVariant &value) {
    // QVariant's toString gives an empty string for a list of several items, which apply would
    // then take for a blank value. Joining with ',' restores "a,b".
    if (value.metaType().id() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// The match is exact and case-sensitive. The pointer goes into the constant table, so it stays
// valid for the whole run; null means an unknown name.
const AppConfigEntry *entryNamed(const QString &name) {
    for (const AppConfigEntry &entry : kEntries) {
        if (name == QLatin1String(entry.name)) return &entry;
    }
    return nullptr;
}

void applyFile(AppConfig &config, const QString &path, const Logger &log) {
    // Having no file is a normal case, so it ends here without a log line.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QString where = QStringLiteral("the file ") + path;
    QSettings file(path, QSettings::IniFormat);
    // A file that cannot be opened or parsed is dropped as a whole, so no part of it is applied.
    if (file.status() != QSettings::NoError) {
        log.warning(QStringLiteral("[config] %1 cannot be read; its values are left out").arg(where));
        return;
    }
    int set = 0;
    for (const QString &key : file.allKeys()) {
        // QSettings prefixes a key with its section, so a known name under "[network]" arrives as
        // "network/..." and is reported as unknown. Keys must stand before any section header or
        // under "[General]".
        const AppConfigEntry *entry = entryNamed(key);
        if (!entry) {
            log.warning(QStringLiteral("[config] %1 names %2, which is not a setting; it is left out").arg(where, key));
            continue;
        }
        if (apply(config, *entry, settingText(file.value(key)), where, log)) ++set;
    }
    // The count goes in first and the path last, so a '%' sequence in the path is not filled by a
    // later arg. Blank and refused values are not counted.
    log.debug(QStringLiteral("[config] %1 value(s) from %2").arg(set).arg(where));
}

// Walks the table, not the environment, so unlike in the file, a misspelt variable name goes
// unnoticed and unlogged.
void applyEnvironment(AppConfig &config, const QProcessEnvironment &environment, const Logger &log) {
    int set = 0;
    for (const AppConfigEntry &entry : kEntries) {
        const QString name = QLatin1String(entry.name);
        if (!environment.contains(name)) continue;
        if (apply(config, entry, environment.value(name), QStringLiteral("the environment"), log)) ++set;
    }
    if (set > 0) log.debug(QStringLiteral("[config] %1 value(s) from the environment").arg(set));
}

} // namespace

// The assignments must come before the loop, which trims and checks the fields in place. A refused
// default becomes an empty string, the state logDisabledFeatures reports as off.
AppConfig AppConfig::builtIn() {
    AppConfig config;
    config.tmdbApiBaseUrl = QStringLiteral(TAVRO_TMDB_API_BASE_URL);
    config.tmdbImageBaseUrl = QStringLiteral(TAVRO_TMDB_IMAGE_BASE_URL);
    config.tmdbReadToken = QStringLiteral(TAVRO_TMDB_READ_TOKEN);
    config.placeholderImageBaseUrl = QStringLiteral(TAVRO_PLACEHOLDER_IMAGE_BASE_URL);
    config.anilistApiUrl = QStringLiteral(TAVRO_ANILIST_API_URL);
    config.accountBaseUrl = QStringLiteral(TAVRO_ACCOUNT_BASE_URL);
    config.edgeBaseUrl = QStringLiteral(TAVRO_EDGE_BASE_URL);
    config.subtitleDatabaseBaseUrl = QStringLiteral(TAVRO_SUBTITLE_DATABASE_BASE_URL);
    config.animeSubtitleArchiveBaseUrl = QStringLiteral(TAVRO_ANIME_SUBTITLE_ARCHIVE_BASE_URL);
    config.animeSubtitleStorageBaseUrl = QStringLiteral(TAVRO_ANIME_SUBTITLE_STORAGE_BASE_URL);
    config.animeDefaultReferer = QStringLiteral(TAVRO_ANIME_DEFAULT_REFERER);
    config.introdbBaseUrl = QStringLiteral(TAVRO_INTRODB_BASE_URL);
    config.aniskipBaseUrl = QStringLiteral(TAVRO_ANISKIP_BASE_URL);
    config.updateSiteUrl = QStringLiteral(TAVRO_UPDATE_SITE_URL);
    config.updatePlatform = QStringLiteral(TAVRO_UPDATE_PLATFORM);
    config.shareShortCode = QStringLiteral(TAVRO_SHARE_SHORT_CODE);
    config.communityChatUrl = QStringLiteral(TAVRO_COMMUNITY_CHAT_URL);
    config.communityInviteUrl = QStringLiteral(TAVRO_COMMUNITY_INVITE_URL);
    config.videoSiteHost = QStringLiteral(TAVRO_VIDEO_SITE_HOST);
    // The build's values follow the same rules as a user's: a malformed one counts as not given.
    for (const AppConfigEntry &entry : kEntries) {
        QString &value = config.*entry.field;
        value = normalized(value.trimmed(), entry.kind).value_or(QString());
    }
    return config;
}

// The span views the constant table, so callers may keep it for the whole run.
std::span<const AppConfigEntry> appConfigEntries() { return kEntries; }

QString userConfigFilePath() {
    // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/TavroTV/tavrotv.conf");
}

// The environment is captured at the moment of the call; variables changed later do not show in
// the result.
AppConfigSources AppConfigSources::ofThisProcess() {
    return {.filePath = userConfigFilePath(), .environment = QProcessEnvironment::systemEnvironment()};
}

// The order of the two calls is the precedence: a name set in both the file and the environment
// ends with the environment's value. The defaults are copied as they stand, without a new check.
AppConfig loadAppConfig(const AppConfig &defaults, const AppConfigSources &sources, const Logger &log) {
    AppConfig config = defaults;
    applyFile(config, sources.filePath, log);
    applyEnvironment(config, sources.environment, log);
    return config;
}

void logDisabledFeatures(const AppConfig &config, const Logger &log) {
    QStringList off;
    for (const AppConfigEntry &entry : kEntries) {
        // The parentheses are needed because a member call binds tighter than ".*".
        if ((config.*entry.field).isEmpty()) {
            off.append(QStringLiteral("%1 (%2 is not set)").arg(QLatin1String(entry.turnsOn), QLatin1String(entry.name)));
        }
    }
    if (off.isEmpty()) return;
    log.warning(QStringLiteral("[config] off for want of a value: ") + off.join(QStringLiteral("; ")));
}

bool isLoopbackHost(const QString &host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tavro::app
