#pragma once
// The maker's addresses that the update check and the settings screen use, in one place: the download
// site (the update manifest lives there, and it is the home page that the share dialog links to), the
// platform whose package the manifest offers, the short code of the download page, and the community
// channels. Values of the run's configuration (AppConfig: build default, user file, environment).

#include "core/app_config.h"

#include <QString>

namespace tavro::app {

struct MakerLinks {
    QString updateSiteUrl;       // TAVRO_UPDATE_SITE_URL
    QString updatePlatform;      // TAVRO_UPDATE_PLATFORM ("linux")
    QString shareShortCode;      // TAVRO_SHARE_SHORT_CODE
    QString communityChatUrl;    // TAVRO_COMMUNITY_CHAT_URL (Telegram)
    QString communityInviteUrl;  // TAVRO_COMMUNITY_INVITE_URL (Discord)

    // The download site's host name ("get.tavrotv.app").
    QString siteHost() const;
    // The short link shown without a scheme: host + "/apk".
    QString shortLink() const;
    bool operator==(const MakerLinks &) const = default;
};

MakerLinks makerLinks(const AppConfig &config);

// A link as shown on screen: without its scheme and without a trailing "/".
QString linkWithoutScheme(const QString &url);

} // namespace tavro::app
