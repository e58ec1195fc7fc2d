#include "features/player/playback/stream_checks.h"

#include <QSet>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavro::app {

namespace {

// Height classes around the preferred one: the preferred itself, above it, below it (unknown heights,
// counted as -1, fall below every real one).
int tierOf(qint64 height, qint64 preferred) { return height == preferred ? 0 : height > preferred ? 1 : 2; }

int compareTierPreference(qint64 a, qint64 b, qint64 preferred) {
    const int ta = tierOf(a, preferred), tb = tierOf(b, preferred);
    if (ta != tb) return ta < tb ? -1 : 1;
    if (ta == 1) return a < b ? -1 : a > b ? 1 : 0;  // above: the nearest first
    if (ta == 2) return a > b ? -1 : a < b ? 1 : 0;  // below: the nearest first
    return 0;
}

// The first "#EXTINF:<digits and dots>" numbers anywhere in the text, summed; nothing without any, or when
// one of them is not a number ("1.2.3").
std::optional<double> sumOfSegmentDurations(QStringView body) {
    static constexpr QStringView kTag = u"#EXTINF:";
    double total = 0;
    bool any = false;
    for (qsizetype at = body.indexOf(kTag); at >= 0; at = body.indexOf(kTag, at)) {
        qsizetype end = at + kTag.size();
        while (end < body.size() && ((body[end] >= u'0' && body[end] <= u'9') || body[end] == u'.')) ++end;
        const QStringView number = body.mid(at + kTag.size(), end - at - kTag.size());
        at = end;
        if (number.isEmpty()) continue;  // "#EXTINF:" without a number is no match
        bool ok = false;
        const double seconds = number.toDouble(&ok);
        if (!ok) return std::nullopt;
        total += seconds;
        any = true;
    }
    return any ? std::optional(total) : std::nullopt;
}

// The first variant URI of a master playlist: after the first "#EXT-X-STREAM-INF" line, the first line
// that is neither empty nor a tag or comment.
std::optional<QString> firstVariantUri(QStringView body) {
    bool inEntry = false;
    for (QStringView line : body.split(u'\n')) {
        line = line.trimmed();
        if (!inEntry) {
            inEntry = line.startsWith(u"#EXT-X-STREAM-INF");
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        return line.toString();
    }
    return std::nullopt;
}

QCoro::Task<QString> fetchText(std::shared_ptr<ApiClient> client, QString url, TextMap headers) {
    HttpRequest request;
    request.path = url;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) request.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    request.connectTimeoutMs = kPlaylistFetchTimeoutMs;
    request.receiveTimeoutMs = kPlaylistFetchTimeoutMs;
    auto sending = client->send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    co_return QString::fromUtf8(response.body);
}

} // namespace

QList<StreamVariant> prioritizeVariantsForProbing(const QList<StreamVariant> &variants, qint64 preferredHeight) {
    QList<StreamVariant> unique;
    QSet<QString> seen;
    for (const StreamVariant &variant : variants) {
        if (seen.contains(variant.url)) continue;
        seen.insert(variant.url);
        unique.append(variant);
    }
    std::stable_sort(unique.begin(), unique.end(), [preferredHeight](const StreamVariant &a, const StreamVariant &b) {
        const int byHeight = compareTierPreference(a.height.value_or(-1), b.height.value_or(-1), preferredHeight);
        if (byHeight != 0) return byHeight < 0;
        return a.priorityRank < b.priorityRank;
    });
    return unique;
}

bool runtimeMatchesStream(int runtimeMinutes, double playlistSeconds) {
    if (runtimeMinutes <= 0) return true;
    const qint64 expected = qint64(runtimeMinutes) * 60;
    // 15 % in whole hundredths, so 120 minutes allow exactly 18 of them.
    const double tolerance = std::max(double(expected * 15) / 100.0, 480.0);
    return std::abs(playlistSeconds - double(expected)) <= tolerance;
}

std::shared_ptr<ApiClient> makeStreamProbeClient(QNetworkAccessManager &network, Timers &timers) {
    return std::make_shared<ApiClient>(network, timers, ApiClientOptions{});
}

QCoro::Task<std::optional<double>> hlsPlaylistDurationSeconds(QString url, TextMap headers,
                                                              std::shared_ptr<ApiClient> client) {
    std::optional<double> duration;
    if (!client) co_return duration;
    try {
        QString current = url;
        for (int fetch = 0; fetch < 2; ++fetch) {
            auto fetching = fetchText(client, current, headers);
            const QString body = co_await std::move(fetching);
            if (!body.contains(QLatin1String("#EXT-X-STREAM-INF"))) {
                duration = sumOfSegmentDurations(body);
                break;
            }
            const std::optional<QString> next = firstVariantUri(body);
            if (!next) break;
            current = QUrl(current).resolved(QUrl(*next)).toString();
        }
    } catch (...) {
        // No evidence either way: the caller keeps the stream.
        duration.reset();
    }
    co_return duration;
}

} // namespace tavro::app
