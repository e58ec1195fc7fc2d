/*
 * Turns feed JSON into stream and event records, and judges from text alone how good a stream is
 * and whether its address may be opened directly. An event builds its sources through their own
 * fromJson, so a wrongly typed field at either level rejects the whole event. The address check
 * runs from isDirectPlayableHls into isPrivateOrReservedHost, which first strips the host to a
 * bare form and then tries local names, dotted quads and IPv6 text in that order. No name lookup
 * is made.
 */
#include "content/sports_models.h"

#include "content/common/json_fields.h"

#include <QRegularExpression>
#include <QUrl>

namespace tavro::app {

SportsStreamSource SportsStreamSource::fromJson(const QJsonObject &json) {
    const JsonFields f(json, "sports stream source");
    SportsStreamSource source;
    // A missing quality reads as "HD" and so ranks as tier 3, above the 2 that unknown text gets.
    source.quality = f.textOr(QStringLiteral("quality"), QStringLiteral("HD"));
    source.url = f.textOr(QStringLiteral("url"), QString());
    source.live = f.optBool(QStringLiteral("live")).value_or(false);
    source.providerLabel = f.textOr(QStringLiteral("providerLabel"), QString());
    return source;
}

QJsonObject SportsStreamSource::toJson() const {
    return QJsonObject{{QStringLiteral("quality"), quality},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("live"), live},
                       {QStringLiteral("providerLabel"), providerLabel}};
}

SportsEvent SportsEvent::fromJson(const QJsonObject &json) {
    const JsonFields f(json, "sports event");
    SportsEvent event;
    event.id = f.textOr(QStringLiteral("id"), QString());
    event.name = f.textOr(QStringLiteral("name"), QString());
    event.category = f.textOr(QStringLiteral("category"), QString());
    event.league = f.optText(QStringLiteral("league"));
    event.matchTimestamp = f.optTruncatedNumber(QStringLiteral("matchTimestamp")).value_or(0);
    // Stays unset when absent, which keeps an unknown count apart from a count of zero.
    event.viewers = f.optTruncatedNumber(QStringLiteral("viewers"));
    for (const QJsonValue &source : f.arrayOrEmpty(QStringLiteral("sources"))) {
        if (source.isObject()) event.sources.append(SportsStreamSource::fromJson(source.toObject()));
    }
    event.team1Name = f.optText(QStringLiteral("team1Name"));
    event.team2Name = f.optText(QStringLiteral("team2Name"));
    event.thumbnailUrl = f.optText(QStringLiteral("thumbnailUrl"));
    event.source = f.textOr(QStringLiteral("source"), QString());
    // Read only to check the feed's shape.
    (void)f.optText(QStringLiteral("streamKey"));
    (void)f.optText(QStringLiteral("board"));
    (void)f.arrayOrEmpty(QStringLiteral("boards"));
    return event;
}

// One live source is enough. An event without sources is not live, whatever its start time.
bool SportsEvent::isLive() const {
    return std::any_of(sources.begin(), sources.end(), [](const SportsStreamSource &s) { return s.live; });
}

// The first match wins, so order matters where one token contains another: "fhd" also contains
// "hd" and has to be tested before it. "720p HD" is tier 4 for the same reason.
int sportsQualityTier(const QString &quality) {
    const QString q = quality.toLower();
    auto has = [&](const char *text) { return q.contains(QLatin1String(text)); };
    if (has("4k") || has("2160p")) return 6;
    if (has("fhd") || has("1080p")) return 5;
    if (has("720p")) return 4;
    if (has("hd")) return 3;
    if (has("540p")) return 2;
    if (has("sd")) return 1;
    return 2;
}

namespace {
// A dotted-quad part: one to three ASCII digits, 0 to 255. Signs, blanks and longer zero-padded forms
// do not count as numbers here, so such a host is judged reserved.
std::optional<int> octet(QStringView part) {
    // The length limit also keeps value at 999 or less, so it cannot overflow. "256" passes the
    // digit test and fails the range test.
    if (part.isEmpty() || part.size() > 3) return std::nullopt;
    int value = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= 255 ? std::optional(value) : std::nullopt;
}

// The first two octets settle each range tested here: 172.16 to 172.31 is private but 172.32 is
// not, and 100.64 to 100.127 is shared address space.
bool isReservedIpv4(int a, int b) {
    if (a == 0 || a == 10 || a == 127 || a >= 224) return true;
    if (a == 169 && b == 254) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 192 && b == 168) return true;
    if (a == 100 && b >= 64 && b <= 127) return true;
    return false;
}

// The IPv4 address after "::ffff:" in QUrl's normal form, which writes it as two hexadecimal groups
// ("::ffff:c0a8:105" for 192.168.1.5); turned back into a dotted quad so the IPv4 rules judge it.
std::optional<QString> mappedIpv4FromHex(const QString &rest) {
    const QStringList groups = rest.split(QLatin1Char(':'));
    // Text already in dotted form has no colon, makes one group and returns nothing, which leaves
    // the caller to judge it as it stands.
    if (groups.size() != 2) return std::nullopt;
    quint32 address = 0;
    for (const QString &group : groups) {
        bool ok = false;
        const uint value = group.toUInt(&ok, 16);
        // At most four hex digits keep a group within 16 bits, so it cannot spill into the other
        // half of the address.
        if (!ok || group.isEmpty() || group.size() > 4) return std::nullopt;
        // For "c0a8" and "105" this builds 0xc0a80105, which the shifts below split into 192, 168,
        // 1 and 5.
        address = (address << 16) | value;
    }
    return QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg((address >> 16) & 0xff).arg((address >> 8) & 0xff).arg(address & 0xff);
}
} // namespace

bool isPrivateOrReservedHost(const QString &rawHost) {
    if (rawHost.isEmpty()) return true;
    QString host = rawHost;
    if (host.startsWith(QLatin1Char('['))) host.remove(0, 1);
    if (host.endsWith(QLatin1Char(']'))) host.chop(1);
    host = host.toLower();
    // Drops the root dot of a fully written name. Otherwise "127.0.0.1." would split into five
    // parts and miss the IPv4 rules.
    if (host.size() > 1 && host.endsWith(QLatin1Char('.'))) host.chop(1);

    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
        host == QLatin1String("::1") || host == QLatin1String("::")) {
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() == 4) {
        int numbers[4] = {};
        for (int i = 0; i < 4; ++i) {
            const auto value = octet(parts[i]);
            if (!value) return true;  // four labels that are not an address: reserved
            numbers[i] = *value;
        }
        return isReservedIpv4(numbers[0], numbers[1]);
    }
    if (host.contains(QLatin1Char(':'))) {
        if (host.startsWith(QLatin1String("::ffff:"))) {
            const QString rest = host.mid(7);
            if (const auto dotted = mappedIpv4FromHex(rest)) return isPrivateOrReservedHost(*dotted);
            return isPrivateOrReservedHost(rest);
        }
        static const QRegularExpression linkLocal(QStringLiteral("\\Afe[89ab]"));
        // fc and fd begin unique local addresses, ff multicast, and fe8 to feb link-local ones.
        // They are tested only on text with a colon, since a name such as "fc.example.com" may
        // begin the same way.
        return host.startsWith(QLatin1String("fc")) || host.startsWith(QLatin1String("fd")) ||
               host.startsWith(QLatin1String("ff")) || linkLocal.match(host).hasMatch();
    }
    return false;
}

bool isDirectPlayableHls(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https")) return false;
    if (isPrivateOrReservedHost(parsed.host())) return false;
    // "\z", not "$": PCRE's "$" also matches before a final newline, which would let "….m3u8\n" pass.
    static const QRegularExpression playlist(QStringLiteral("\\.m3u8(?:[?#]|\\z)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The ending may be followed by a query or fragment: "a.m3u8?t=1" passes, "a.m3u8x" does not.
    return playlist.match(url).hasMatch();
}

} // namespace tavro::app
