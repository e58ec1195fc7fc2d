#pragma once
// The account server's base URL as every account, AniList-link and sync request takes it: the user's
// setting (or the built-in address), cleaned. The address is the user's to change, so before anything
// secret (a password, a token, a ticket) goes to it, it must be an https address, or a loopback one for a
// server on this machine.

#include <QString>

#include <optional>
#include <stdexcept>

namespace tavro::app {

struct AuthConfig {
    static inline const QString kInsecureServerMessage =
        QStringLiteral("The account server address must be an https:// address.");

    // Trimmed, and every trailing "/" removed ("https://a.example//" gives "https://a.example").
    static QString sanitizeUrl(const QString &url);
    // Why the (cleaned) base URL may not receive secrets, or nothing when it may.
    static std::optional<QString> refusal(const QString &baseUrl);
};

// A request to the account server was refused before anything was sent.
class InsecureAccountServerError final : public std::runtime_error {
public:
    InsecureAccountServerError() : std::runtime_error(AuthConfig::kInsecureServerMessage.toStdString()) {}
};

} // namespace tavro::app
