#include "core/update/maker_links.h"

#include <QUrl>

#ifndef TAVRO_UPDATE_SITE_URL
#define TAVRO_UPDATE_SITE_URL ""
#endif
#ifndef TAVRO_UPDATE_PLATFORM
#define TAVRO_UPDATE_PLATFORM "linux"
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

namespace tavro::app {

namespace {
QString value(const QProcessEnvironment &environment, const char *name, const char *builtIn) {
    const QString set = environment.value(QLatin1String(name)).trimmed();
    return set.isEmpty() ? QString::fromUtf8(builtIn) : set;
}
} // namespace

QString MakerLinks::siteHost() const { return QUrl(updateSiteUrl).host(); }

QString MakerLinks::shortLink() const { return siteHost() + QStringLiteral("/apk"); }

MakerLinks makerLinks(const QProcessEnvironment &environment) {
    return MakerLinks{
        .updateSiteUrl = value(environment, "TAVRO_UPDATE_SITE_URL", TAVRO_UPDATE_SITE_URL),
        .updatePlatform = value(environment, "TAVRO_UPDATE_PLATFORM", TAVRO_UPDATE_PLATFORM),
        .shareShortCode = value(environment, "TAVRO_SHARE_SHORT_CODE", TAVRO_SHARE_SHORT_CODE),
        .communityChatUrl = value(environment, "TAVRO_COMMUNITY_CHAT_URL", TAVRO_COMMUNITY_CHAT_URL),
        .communityInviteUrl = value(environment, "TAVRO_COMMUNITY_INVITE_URL", TAVRO_COMMUNITY_INVITE_URL),
    };
}

QString linkWithoutScheme(const QString &url) {
    QString text = url.trimmed();
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme >= 0) text = text.mid(scheme + 3);
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

} // namespace tavro::app
