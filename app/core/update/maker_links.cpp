/*
 * Copies the maker's addresses out of the configuration and derives the texts shown on screen from
 * them at each call, so nothing derived is stored.
 */
#include "core/update/maker_links.h"

#include <QUrl>

namespace tavro::app {

QString MakerLinks::siteHost() const { return QUrl(updateSiteUrl).host(); }

QString MakerLinks::shortLink() const { return siteHost() + QStringLiteral("/apk"); }

MakerLinks makerLinks(const AppConfig &config) {
    return MakerLinks{
        .updateSiteUrl = config.updateSiteUrl,
        .updatePlatform = config.updatePlatform,
        .shareShortCode = config.shareShortCode,
        .communityChatUrl = config.communityChatUrl,
        .communityInviteUrl = config.communityInviteUrl,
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
