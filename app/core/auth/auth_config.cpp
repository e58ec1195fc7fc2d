/*
 * Normalises the account server address and decides whether it may receive credentials.
 */
#include "core/auth/auth_config.h"

#include "core/net/http_client.h"

#include <QUrl>

namespace tavro::app {

QString AuthConfig::sanitizeUrl(const QString &url) {
    QString out = url.trimmed();
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

std::optional<QString> AuthConfig::refusal(const QString &baseUrl) {
    // Strict parsing makes a malformed address invalid instead of repairing it, so it is refused
    // below.
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !mayCarryCredentials(url)) return kInsecureServerMessage;
    return std::nullopt;
}

} // namespace tavro::app
