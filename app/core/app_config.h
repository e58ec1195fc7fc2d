#pragma once
// The run's configuration: every outside address and token the application uses, in one record that the
// container hands to every service. Nothing else in the application holds an address.
//
// Three layers, each replacing the one before for the names it sets:
//   1. the build's defaults (CMake cache variables of the same names, see app/CMakeLists.txt);
//   2. the user's file $XDG_CONFIG_HOME/TavroTV/tavrotv.conf (~/.config/TavroTV/tavrotv.conf), INI lines
//      `TAVRO_EDGE_BASE_URL = https://edge.example.org`;
//   3. the environment variables of the same names.
// A blank value sets nothing. A value that is not of its kind (an address that is not https, a token with
// spaces) is refused with a log line naming it, and the layer below stays. Token values are never logged.
//
//   const AppConfig &config = container.config();
//   client = factory.create({.baseUrl = config.introdbBaseUrl, ...});
//
// Tests build the record they need: `AppConfig::builtIn().withEdgeBaseUrl(server.origin())`.

#include "core/logger.h"
#include "core/record.h"

#include <QProcessEnvironment>
#include <QString>

#include <span>

namespace tavro::app {

struct AppConfig {
    // The metadata service (TMDB v3): API root (path "/3"), image host, and the read-access token sent
    // as a bearer token.
    QString tmdbApiBaseUrl;
    QString tmdbImageBaseUrl;
    QString tmdbReadToken;
    // The placeholder-image service that stands in for missing artwork.
    QString placeholderImageBaseUrl;
    // AniList's GraphQL endpoint.
    QString anilistApiUrl;
    // The maker's account server and edge server.
    QString accountBaseUrl;
    QString edgeBaseUrl;
    // The subtitle database (films and series) and the anime subtitle archive's API and file storage.
    QString subtitleDatabaseBaseUrl;
    QString animeSubtitleArchiveBaseUrl;
    QString animeSubtitleStorageBaseUrl;
    // The anime site's root, the Referer of anime streams that name none.
    QString animeDefaultReferer;
    // The skip-time services' API roots.
    QString introdbBaseUrl;
    QString aniskipBaseUrl;
    // The maker's download site (its "/version.json" is the update manifest, its home page the share
    // dialog's link), the manifest's platform entry this build installs, the download page's short code,
    // and the community chat and invite links.
    QString updateSiteUrl;
    QString updatePlatform;
    QString shareShortCode;
    QString communityChatUrl;
    QString communityInviteUrl;
    // The video site whose watch pages play trailers (a host name, no scheme).
    QString videoSiteHost;

    TAVRO_WITH(tmdbApiBaseUrl, withTmdbApiBaseUrl)
    TAVRO_WITH(tmdbImageBaseUrl, withTmdbImageBaseUrl)
    TAVRO_WITH(tmdbReadToken, withTmdbReadToken)
    TAVRO_WITH(placeholderImageBaseUrl, withPlaceholderImageBaseUrl)
    TAVRO_WITH(anilistApiUrl, withAnilistApiUrl)
    TAVRO_WITH(accountBaseUrl, withAccountBaseUrl)
    TAVRO_WITH(edgeBaseUrl, withEdgeBaseUrl)
    TAVRO_WITH(subtitleDatabaseBaseUrl, withSubtitleDatabaseBaseUrl)
    TAVRO_WITH(animeSubtitleArchiveBaseUrl, withAnimeSubtitleArchiveBaseUrl)
    TAVRO_WITH(animeSubtitleStorageBaseUrl, withAnimeSubtitleStorageBaseUrl)
    TAVRO_WITH(animeDefaultReferer, withAnimeDefaultReferer)
    TAVRO_WITH(introdbBaseUrl, withIntrodbBaseUrl)
    TAVRO_WITH(aniskipBaseUrl, withAniskipBaseUrl)
    TAVRO_WITH(updateSiteUrl, withUpdateSiteUrl)
    TAVRO_WITH(updatePlatform, withUpdatePlatform)
    TAVRO_WITH(shareShortCode, withShareShortCode)
    TAVRO_WITH(communityChatUrl, withCommunityChatUrl)
    TAVRO_WITH(communityInviteUrl, withCommunityInviteUrl)
    TAVRO_WITH(videoSiteHost, withVideoSiteHost)
    friend bool operator==(const AppConfig &, const AppConfig &) = default;

    // The build's defaults.
    static AppConfig builtIn();
};

// What a value must look like.
enum class AppConfigKind {
    // An https base address without a trailing '/', query or credentials (http only to loopback, for
    // local test servers); a trailing '/' is dropped.
    BaseUrl,
    // An https address kept as written (http only to loopback).
    Url,
    // A secret: printable ASCII without spaces; never logged.
    Token,
    // A word: printable ASCII without spaces.
    Word,
    // A host name without scheme, port or path.
    Host,
};

struct AppConfigEntry {
    const char *name;  // the file key and environment variable
    QString AppConfig::*field;
    AppConfigKind kind;
    const char *turnsOn;  // what the value turns on, for the log and the README's table
};

// Every value of the record, in the README's order.
std::span<const AppConfigEntry> appConfigEntries();

struct AppConfigSources {
    // The user's file; empty, or a file that does not exist: no file layer.
    QString filePath;
    QProcessEnvironment environment;

    // $XDG_CONFIG_HOME/TavroTV/tavrotv.conf and this process's environment.
    static AppConfigSources ofThisProcess();
};

// The user's configuration file: $XDG_CONFIG_HOME/TavroTV/tavrotv.conf.
QString userConfigFilePath();

// `defaults` with the file's values, then the environment's, laid over it. Logs each refused value and
// each unknown name in the file (by name only), and how many values each layer set.
AppConfig loadAppConfig(const AppConfig &defaults, const AppConfigSources &sources, const Logger &log);

// One warning line listing every feature that is off because its value is empty; nothing when every
// value is set. Names only, never a value.
void logDisabledFeatures(const AppConfig &config, const Logger &log);

// Whether `host` names this machine's loopback interface ("localhost", 127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);

} // namespace tavro::app
