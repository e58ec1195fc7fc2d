/*
 * Sends GraphQL requests to AniList and maps the JSON answers to the app's records. The operations
 * build their variables and go through postGraphQL, which waits out rate limits and turns a
 * refused token into its own exception. The list operations send a token and pass the answer to
 * checkGraphQLErrors before reading it; browsing, search and the airing schedule send none and
 * replace listed errors with one fixed text. Details and title look-ups turn failures into an
 * empty result. Fields are read either strictly, where a wrong type throws, or leniently, where it
 * counts as absent.
 */
#include "core/anilist/anilist_service.h"

#include "core/anilist/anilist_documents.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tavro::app {

namespace {

namespace docs = anilist_documents;

// ---- Reading AniList's JSON. Absent and null are the same; any other wrong type fails the read. ----

bool present(const QJsonValue &value) { return !value.isUndefined() && !value.isNull(); }

// Does not return, so the readers below can convert the value right after their type check without
// a branch for the failure.
[[noreturn]] void wrongType(const QString &key, const char *expected) {
    throw ResponseFormatError(QStringLiteral("AniList \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

std::optional<QString> optText(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!present(value)) return std::nullopt;
    if (!value.isString()) wrongType(key, "a text");
    return value.toString();
}

std::optional<double> optNumber(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!present(value)) return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) wrongType(key, "a number");
    return value.toDouble();
}

// A number taken as a whole number (a fraction is dropped). Counts and ids fit comfortably in 2^53.
std::optional<qint64> optWhole(const QJsonObject &object, const QString &key) {
    const auto number = optNumber(object, key);
    if (!number) return std::nullopt;
    // Above 2^53, about 9.007e15, a double no longer holds each whole number, so a larger id could
    // arrive as its neighbour. The check comes before the cast because converting a double outside
    // the range of qint64 is undefined.
    if (std::fabs(*number) > 9.0e15) wrongType(key, "a whole number in range");
    return qint64(std::trunc(*number));
}

// A count that the records keep as int.
std::optional<int> optCount(const QJsonObject &object, const QString &key) {
    const auto whole = optWhole(object, key);
    if (!whole) return std::nullopt;
    // A value such as 3000000000 passes optWhole but does not fit an int. It is refused here, as
    // narrowing it would give an unrelated count.
    if (*whole > std::numeric_limits<int>::max() || *whole < std::numeric_limits<int>::min()) {
        wrongType(key, "a count in range");
    }
    return int(*whole);
}

std::optional<QJsonObject> optObject(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!present(value)) return std::nullopt;
    if (!value.isObject()) wrongType(key, "an object");
    return value.toObject();
}

std::optional<QJsonArray> optArray(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (!present(value)) return std::nullopt;
    if (!value.isArray()) wrongType(key, "a list");
    return value.toArray();
}

// Lenient look-ups for the parts of the details answer that are read "when they are objects".
QJsonObject objectOrEmpty(const QJsonValue &value) { return value.isObject() ? value.toObject() : QJsonObject(); }
QJsonArray arrayOrEmpty(const QJsonValue &value) { return value.isArray() ? value.toArray() : QJsonArray(); }

// The text form of a value: texts as they are, numbers in decimal, booleans as words; nothing for
// absent, null, objects and lists.
std::optional<QString> textForm(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers go through qint64 to keep all their digits. QString::number on a double
        // writes six significant digits by default, so 1234567 would come out as 1.23457e+06.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
            return QString::number(qint64(number));
        }
        return QString::number(number);
    }
    default: return std::nullopt;
    }
}

// Compact JSON of any value (QJsonDocument writes only objects and lists).
QString jsonText(const QJsonValue &value) {
    // The value goes into a one-element list and the outer brackets are cut off again: 5 becomes
    // [5] and then 5.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The first value wins whenever it is present, even if it is an empty text. Both arguments are
// evaluated before the call, so a strict reader in second place still throws on a wrong type when
// the first value exists: a numeric "large" cover fails the read although "extraLarge" is fine.
template <typename T>
std::optional<T> orElse(std::optional<T> first, std::optional<T> second) {
    return first ? first : second;
}

// Walks down through nested objects. A key that is missing, null or not an object leaves an empty
// object for the rest of the walk, so callers read the last level without checking the ones above
// it.
QJsonObject path(const QJsonObject &from, std::initializer_list<const char *> keys) {
    QJsonObject at = from;
    for (const char *key : keys) at = objectOrEmpty(at.value(QLatin1String(key)));
    return at;
}

// False for a failure that carries no response at all. A true result therefore also tells the
// caller that response() can be dereferenced, which the rate-limit branch relies on.
bool isTransportStatusError(const HttpError &error, int status) {
    return error.response() && error.response()->statusCode == status;
}

// Reads the body of a failed request. A body that is not JSON, such as an HTML error page, gives
// nothing instead of a second exception that would hide the HTTP failure.
std::optional<QJsonValue> parsedBody(const HttpResponse &response) {
    if (response.body.trimmed().isEmpty()) return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) return std::nullopt;
    if (document.isObject()) return QJsonValue(document.object());
    if (document.isArray()) return QJsonValue(document.array());
    return std::nullopt;
}

const QString kAll = QStringLiteral("All");

} // namespace

// ---- Construction and transport ----

AniListService::AniListService(const ApiClientFactory &factory, AniListServiceConfig config)
    : m_client(factory.create(
          {.baseUrl = config.endpoint,
           .headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                      "Gecko) Chrome/124.0.0.0 Safari/537.36"}}})),
      m_endpoint(std::move(config.endpoint)) {}

// Gives the wait a 429 answer asks for, or 0 when there is no usable one; postGraphQL then retries
// without a pause. Only the form in seconds is understood: "5" gives 5000, while a date fails the
// number parse and gives 0. The seconds are capped before they are multiplied, so a huge value
// cannot overflow the int.
int AniListService::retryAfterDelayMs(const HttpResponse &response) {
    for (const auto &[name, value] : response.headers) {
        if (name.compare("retry-after", Qt::CaseInsensitive) != 0) continue;
        bool ok = false;
        const qint64 seconds = value.trimmed().toLongLong(&ok);
        if (!ok || seconds <= 0) return 0;
        return int(std::min<qint64>(seconds, kMaxRateLimitWaitMs / 1000) * 1000);
    }
    return 0;
}

// Passes over entries that are not objects or whose message is missing or blank, and returns the
// first usable one trimmed. Nothing tells the caller to use its fallback text.
std::optional<QString> AniListService::firstGraphQLErrorMessage(const QJsonValue &body) {
    if (!body.isObject()) return std::nullopt;
    const QJsonValue errors = body.toObject().value(QStringLiteral("errors"));
    if (!errors.isArray()) return std::nullopt;
    for (const QJsonValue &entry : errors.toArray()) {
        if (!entry.isObject()) continue;
        const auto message = textForm(entry.toObject().value(QStringLiteral("message")));
        if (message && !message->trimmed().isEmpty()) return message->trimmed();
    }
    return std::nullopt;
}

// Recognises a refused token by a numeric status of 401 or, because an entry may lack one, by
// words in its message. The message is lower-cased first, so "Invalid token" matches. A status
// sent as the text "401" does not count by itself.
bool AniListService::isUnauthorizedErrorEntry(const QJsonValue &entry) {
    if (!entry.isObject()) return false;
    const QJsonObject object = entry.toObject();
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (status.isDouble() && status.toDouble() == 401) return true;
    const QString message = textForm(object.value(QStringLiteral("message"))).value_or(QString()).toLower();
    return message.contains(QLatin1String("invalid token")) || message.contains(QLatin1String("invalid_token")) ||
           message.contains(QLatin1String("unauthorized"));
}

// Resolves to the answer's object, or to nothing when a successful answer has an empty body.
// GraphQL errors inside a successful answer are not looked at here: they come back with the body,
// and the caller has to check them. HTTP failures are sorted below into refused token, rate limit
// and the rest.
QCoro::Task<std::optional<QJsonObject>> AniListService::postGraphQL(const char *document, QJsonObject variables,
                                                                    std::optional<QString> accessToken,
                                                                    std::optional<CancelToken> cancelToken) {
    QJsonObject envelope;
    envelope.insert(QStringLiteral("query"), QString::fromUtf8(document));
    envelope.insert(QStringLiteral("variables"), variables);
    // Serialised once, as each attempt sends the same bytes. The request around it is built anew
    // in every round because send takes it by move.
    const QByteArray payload = QJsonDocument(envelope).toJson(QJsonDocument::Compact);

    int retries = 0;
    int waitedMs = 0;
    for (;;) {
        HttpRequest request;
        request.method = "POST";
        request.body = payload;
        request.cancelToken = cancelToken;
        // The token is for this endpoint only.
        request.followRedirects = false;
        // An empty token is treated like a missing one: the request goes out without an
        // Authorization header.
        if (accessToken && !accessToken->isEmpty()) {
            request.headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + accessToken->toUtf8()));
        }
        // Carries the error out of the handler. C++ does not allow co_await inside a catch block,
        // and the rate-limit wait further down has to suspend.
        std::optional<HttpError> failure;
        try {
            const HttpResponse response = co_await m_client->send(std::move(request));
            if (response.body.trimmed().isEmpty()) co_return std::nullopt;
            const QJsonValue body = parseJsonBody(response.body);
            if (!body.isObject()) throw ResponseFormatError(QStringLiteral("AniList answered with a non-object body"));
            co_return body.toObject();
        } catch (const HttpError &error) {
            failure = error;
        }

        const std::optional<QJsonValue> errorBody =
            failure->response() ? parsedBody(*failure->response()) : std::nullopt;
        const auto unauthorized = [&] {
            return AniListUnauthorizedException(
                errorBody ? firstGraphQLErrorMessage(*errorBody).value_or(kUnauthorizedFallback)
                          : kUnauthorizedFallback);
        };
        // Token refusals are looked for before the rate limit, so they are not retried. The 401
        // status decides first; under any other status, a single entry in the body's error list
        // that reports a refused token is enough.
        if (isTransportStatusError(*failure, 401)) throw unauthorized();
        if (errorBody && errorBody->isObject()) {
            const QJsonValue errors = errorBody->toObject().value(QStringLiteral("errors"));
            if (errors.isArray()) {
                for (const QJsonValue &entry : errors.toArray()) {
                    if (isUnauthorizedErrorEntry(entry)) throw unauthorized();
                }
            }
        }
        // Only a 429 is tried again. Any other failure, and a 429 after the last permitted retry,
        // leaves as the original HttpError, so the caller can still read its status.
        if (!isTransportStatusError(*failure, 429) || retries >= kMaxRateLimitRetries) throw *failure;
        const int waitMs = retryAfterDelayMs(*failure->response());
        // The limit applies to all waits of one call together. If it were 30 s, a wait of 20 s
        // followed by a request for 15 s would give up at once with the 429, without sleeping any
        // part of the 15 s. A single wait of exactly the limit is still accepted.
        if (waitedMs + waitMs > kMaxRateLimitWaitMs) throw *failure;
        waitedMs += waitMs;
        ++retries;
        if (waitMs > 0) co_await sleepFor(m_client->timers(), waitMs);
        // The sleep is not given the token, so a cancellation that came during it takes effect
        // here, before another request is built.
        if (cancelToken) cancelToken->throwIfCancelled();
    }
}

// Returns normally only when there is a body and its "errors" is absent, null or an empty list.
// The callers depend on this: they dereference the body straight after the call. An "errors" value
// of another type counts as a failure with the fallback text.
void AniListService::checkGraphQLErrors(const std::optional<QJsonObject> &body, const QString &fallbackMessage) {
    if (!body) throw AniListError(fallbackMessage);
    const QJsonValue errors = body->value(QStringLiteral("errors"));
    if (errors.isUndefined() || errors.isNull()) return;
    if (!errors.isArray()) throw AniListError(fallbackMessage);
    const QJsonArray list = errors.toArray();
    if (list.isEmpty()) return;
    QStringList collected;
    for (const QJsonValue &entry : list) {
        if (entry.isObject()) {
            const QString message =
                textForm(entry.toObject().value(QStringLiteral("message"))).value_or(QString()).trimmed();
            // One such entry ends the loop, whatever messages were collected before it. The
            // exception type is what tells a refused token from an ordinary AniList failure, so it
            // must not be lost in a joined text.
            if (isUnauthorizedErrorEntry(entry)) {
                throw AniListUnauthorizedException(message.isEmpty() ? kUnauthorizedFallback : message);
            }
            if (!message.isEmpty()) collected.append(message);
        } else if (!entry.isNull()) {
            // A bare text, number or boolean is used in its text form. Only a nested list gets as
            // far as jsonText, since objects and nulls are dealt with above.
            collected.append(textForm(entry).value_or(jsonText(entry)));
        }
    }
    // Two entries with the messages A and B give "A; B". A list that holds only nulls or objects
    // without a message gives the fallback.
    throw AniListError(collected.isEmpty() ? fallbackMessage : collected.join(QStringLiteral("; ")));
}

// ---- Mapping ----

QString AniListService::cleanHtml(const QString &text) {
    if (text.isEmpty()) return {};
    // One pass: a "<" starts a tag that ends at the next ">"; once no ">" follows, the rest is text.
    QString stripped;
    stripped.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), at);
        // The search for ">" begins behind the "<" just found, so an earlier ">" stays as text. "5
        // < 6" has no closing sign and is kept whole, while "2 < 3 > 1" loses its middle and,
        // after the spaces are collapsed, reads "2 1".
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) {
            stripped.append(QStringView(text).mid(at));
            break;
        }
        // Nothing is put in place of a removed tag, so the words on both sides stay apart only
        // where the text has whitespace of its own.
        stripped.append(QStringView(text).mid(at, open - at));
        at = close + 1;
    }
    return stripped.simplified();
}

MediaItem AniListService::mediaToMediaItem(const QJsonObject &media) {
    MediaItem item;
    const QJsonValue id = media.value(QStringLiteral("id"));
    // The id is the one field a card must have. When it is missing, fractional or out of range the
    // mapping throws, which also fails the page or list being read; other missing fields get a
    // default or stay empty.
    if (!id.isDouble() || id.toDouble() != std::trunc(id.toDouble()) || std::fabs(id.toDouble()) > 9.0e15) {
        wrongType(QStringLiteral("id"), "an integer");
    }
    item.id = qint64(id.toDouble());
    const QJsonObject title = optObject(media, QStringLiteral("title")).value_or(QJsonObject());
    const auto english = optText(title, QStringLiteral("english"));
    const auto romaji = optText(title, QStringLiteral("romaji"));
    const auto native = optText(title, QStringLiteral("native"));
    // English comes first, then romaji, then native. Absence decides, so an English title that is
    // an empty text is still taken.
    item.title = orElse(orElse(english, romaji), native).value_or(QStringLiteral("Unknown"));
    item.overview = cleanHtml(optText(media, QStringLiteral("description")).value_or(QString()));
    const QJsonObject cover = optObject(media, QStringLiteral("coverImage")).value_or(QJsonObject());
    item.posterPath = orElse(optText(cover, QStringLiteral("extraLarge")), optText(cover, QStringLiteral("large")));
    // Without a banner the poster serves as the backdrop, so posterPath has to be set first. Both
    // stay empty when there is no cover either.
    item.backdropPath = orElse(optText(media, QStringLiteral("bannerImage")), item.posterPath);
    // AniList's average runs to 100 and the card's to 10, so 84 becomes 8.4. An anime without an
    // average gets 0.
    item.voteAverage = optNumber(media, QStringLiteral("averageScore")).value_or(0) / 10.0;
    if (const auto year = optWhole(media, QStringLiteral("seasonYear"))) {
        // Only the year is read, so the first of January completes it to a full date: 2021 gives
        // 2021-01-01.
        item.releaseDate = QString::number(*year) + QStringLiteral("-01-01");
    }
    item.mediaType = QStringLiteral("anilist");
    for (const QJsonValue &genre : optArray(media, QStringLiteral("genres")).value_or(QJsonArray())) {
        if (const auto text = textForm(genre)) item.genreNames.append(*text);
    }
    item.runtime = optCount(media, QStringLiteral("duration"));
    item.tagline = romaji;
    item.romajiTitle = romaji;
    return item;
}

// Gives nothing when there is no media object, because the entry would have no card. Loading a
// list skips such an entry, while saving treats it as an error. A field of the wrong type throws
// instead.
std::optional<AniListMediaEntry> AniListService::entryFromGraphQL(const QJsonObject &mediaList) {
    const QJsonValue mediaValue = mediaList.value(QStringLiteral("media"));
    if (!mediaValue.isObject()) return std::nullopt;
    const QJsonObject media = mediaValue.toObject();
    AniListMediaEntry entry;
    entry.id = optWhole(mediaList, QStringLiteral("id")).value_or(0);
    // The entry's own mediaId is preferred to the id of the nested media. The 0 does not reach a
    // caller, since a media object without an id makes mediaToMediaItem throw further down.
    entry.mediaId = orElse(optWhole(mediaList, QStringLiteral("mediaId")), optWhole(media, QStringLiteral("id")))
                        .value_or(0);
    if (const auto status = textForm(mediaList.value(QStringLiteral("status")))) {
        // A status name that is not in the table leaves the status empty and keeps the entry, so
        // one new name on AniList's side does not fail the whole load.
        entry.status = anilistStatusFromGraphql(*status);
    }
    // A missing score stays empty, which differs from a score of 0. Values outside the range are
    // pulled to its ends, so 85 would be kept as 10.
    if (const auto score = optNumber(mediaList, QStringLiteral("score"))) entry.score = std::clamp(*score, 0.0, 10.0);
    entry.progress = optCount(mediaList, QStringLiteral("progress"));
    entry.repeat = optCount(mediaList, QStringLiteral("repeat"));
    entry.updatedAt = optWhole(mediaList, QStringLiteral("updatedAt")).value_or(0);
    entry.totalEpisodes = optCount(media, QStringLiteral("episodes"));
    if (const auto next = optObject(media, QStringLiteral("nextAiringEpisode"))) {
        entry.nextAiringEpisode = optCount(*next, QStringLiteral("episode"));
    }
    entry.media = mediaToMediaItem(media);
    return entry;
}

MediaDetails AniListService::detailsFromMedia(const QJsonObject &media) {
    MediaDetails details;
    details.item = mediaToMediaItem(media);

    // From here on the trailer, recommendations, characters, relations and studios are read
    // leniently, and a wrong shape just drops that part. The typed fields, such as episodes and
    // format, still throw, as does a recommended or related anime without a valid id;
    // getAnimeDetails then gives up the whole answer.
    const QJsonObject trailer = objectOrEmpty(media.value(QStringLiteral("trailer")));
    if (const auto key = textForm(trailer.value(QStringLiteral("id")))) {
        details.videos.append(VideoItem{*key, textForm(trailer.value(QStringLiteral("site"))).value_or(QStringLiteral("YouTube")),
                                        QStringLiteral("Trailer")});
    }
    const QJsonArray recommendations = arrayOrEmpty(path(media, {"recommendations"}).value(QStringLiteral("nodes")));
    for (const QJsonValue &node : recommendations) {
        const QJsonValue recommended = objectOrEmpty(node).value(QStringLiteral("mediaRecommendation"));
        if (recommended.isObject()) details.recommendations.append(mediaToMediaItem(recommended.toObject()));
    }

    const auto episodes = optCount(media, QStringLiteral("episodes"));
    const auto format = optText(media, QStringLiteral("format"));
    const auto status = optText(media, QStringLiteral("status"));
    details.episodes = episodes;
    details.format = format;
    details.status = status;
    details.romaji = details.item.romajiTitle;
    details.idMal = optWhole(media, QStringLiteral("idMal"));
    if (const auto season = optText(media, QStringLiteral("season"))) details.season = season->toUpper();
    details.seasonYear = optCount(media, QStringLiteral("seasonYear"));

    std::optional<AnimeNextAiring> nextAiring;
    if (const auto next = optObject(media, QStringLiteral("nextAiringEpisode"))) {
        const auto episode = optCount(*next, QStringLiteral("episode"));
        const auto airingAt = optWhole(*next, QStringLiteral("airingAt"));
        // A next episode without its number or its air time counts as none, and the episode count
        // below then cannot use it either.
        if (episode && airingAt) nextAiring = AnimeNextAiring{*episode, *airingAt};
    }
    details.nextAiring = nextAiring;

    // How many episodes the anime has so far, and the streaming list that names them.
    const QJsonArray streaming = optArray(media, QStringLiteral("streamingEpisodes")).value_or(QJsonArray());
    // The sources are tried in turn until one gives a positive count: the stated total, the
    // episode before the next one to air, the length of the streaming list, and finally 1 for a
    // movie. A running show without a total whose next episode is 8 gets 7. If its next episode is
    // 1, the count stays 0 and the streaming list is tried.
    qint64 count = episodes && *episodes > 0 ? *episodes : 0;
    if (count == 0 && status == QLatin1String("RELEASING") && nextAiring) {
        count = nextAiring->episode > 1 ? nextAiring->episode - 1 : 0;
    }
    if (count == 0 && !streaming.isEmpty()) count = streaming.size();
    if (count == 0 && format == QLatin1String("MOVIE")) count = 1;
    // Each counted episode becomes a record in the loop below, so the cap bounds time and memory
    // whatever total the answer states. It also keeps the later casts to int in range.
    count = std::min<qint64>(count, kMaxSynthesisedEpisodes);

    static const QRegularExpression numbered(QStringLiteral("Episode\\s+(\\d+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The number a streaming episode's title gives it, when it gives one that fits.
    const auto numberOf = [](const QJsonValue &episode) -> std::optional<qint64> {
        const auto title = textForm(objectOrEmpty(episode).value(QStringLiteral("title")));
        if (!title) return std::nullopt;
        // The pattern may match anywhere in the title: "Episode 3 - Arrival" gives 3. Digits too
        // long for a qint64 fail the conversion and count as no number.
        const QRegularExpressionMatch match = numbered.match(*title);
        if (!match.hasMatch()) return std::nullopt;
        bool ok = false;
        const qint64 number = match.capturedView(1).toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    };
    QHash<qint64, qsizetype> byNumber;
    for (qsizetype i = 0; i < streaming.size(); ++i) {
        if (!streaming[i].isObject()) continue;
        // The first entry to name a number keeps it, and later ones with the same number are
        // ignored. Only objects are indexed, so the look-up below can convert without a check.
        if (const auto number = numberOf(streaming[i]); number && !byNumber.contains(*number)) byNumber.insert(*number, i);
    }
    // An entry whose title names the number is used wherever it stands in the list. Failing that,
    // the entry at the same position is taken, unless its title names another number. With a list
    // that begins at "Episode 5", episode 1 therefore gets no source and keeps its generated name.
    for (qint64 i = 1; i <= count; ++i) {
        std::optional<QJsonObject> source;
        if (const auto found = byNumber.find(i); found != byNumber.end()) {
            source = streaming[*found].toObject();
        } else if (i <= streaming.size() && streaming[i - 1].isObject()) {
            const auto number = numberOf(streaming[i - 1]);
            if (!number || *number == i) source = streaming[i - 1].toObject();
        }
        TvEpisode episode;
        // Ids count from 1 within this anime, so they repeat from one anime to the next and are
        // not unique by themselves.
        episode.id = i;
        episode.episodeNumber = int(i);
        episode.seasonNumber = 1;
        episode.overview = QString();
        episode.voteAverage = 0;
        episode.name = QStringLiteral("Episode %1").arg(i);
        // The generated name and the backdrop are set first, and a matching streaming entry then
        // replaces only those it has a title or a thumbnail for.
        episode.stillPath = details.item.backdropPath;
        if (source) {
            if (const auto name = textForm(source->value(QStringLiteral("title")))) episode.name = *name;
            if (const auto still = textForm(source->value(QStringLiteral("thumbnail")))) episode.stillPath = still;
        }
        details.episodeList.append(episode);
    }
    // The episodes form a single season numbered 1, the same number the episodes carry. Without
    // episodes there is no season and numberOfSeasons is 0.
    if (count > 0) {
        details.seasons.append(TvSeasonInfo{1, format == QLatin1String("MOVIE") ? QStringLiteral("Movie")
                                                                                 : QStringLiteral("Season 1"),
                                            int(count)});
    }
    details.numberOfSeasons = int(details.seasons.size());

    for (const QJsonValue &edge : arrayOrEmpty(path(media, {"characters"}).value(QStringLiteral("edges")))) {
        const QJsonValue node = objectOrEmpty(edge).value(QStringLiteral("node"));
        if (!node.isObject()) continue;
        AnimeCharacter character;
        const QJsonObject nodeObject = node.toObject();
        character.name = textForm(path(nodeObject, {"name"}).value(QStringLiteral("full"))).value_or(QStringLiteral("Unknown"));
        const QJsonObject image = path(nodeObject, {"image"});
        character.imageUrl = orElse(textForm(image.value(QStringLiteral("large"))), textForm(image.value(QStringLiteral("medium"))));
        const QJsonArray voices = arrayOrEmpty(edge.toObject().value(QStringLiteral("voiceActors")));
        // Only the first voice actor is looked at. If that element is not an object the name stays
        // empty, even when others follow.
        if (!voices.isEmpty() && voices.first().isObject()) {
            character.voiceActorName = textForm(path(voices.first().toObject(), {"name"}).value(QStringLiteral("full")));
        }
        details.characters.append(character);
    }
    for (const QJsonValue &edge : arrayOrEmpty(path(media, {"relations"}).value(QStringLiteral("edges")))) {
        const QJsonValue node = objectOrEmpty(edge).value(QStringLiteral("node"));
        if (!node.isObject()) continue;
        // Relations of other types, such as a manga source, are left out. An empty optional is
        // unequal to the text, so a relation without a type is left out too.
        if (textForm(node.toObject().value(QStringLiteral("type"))) != QLatin1String("ANIME")) continue;
        details.relations.append(AnimeRelation{
            textForm(edge.toObject().value(QStringLiteral("relationType"))).value_or(QStringLiteral("RELATED")),
            mediaToMediaItem(node.toObject())});
    }
    for (const QJsonValue &studio : arrayOrEmpty(path(media, {"studios"}).value(QStringLiteral("nodes")))) {
        if (!studio.isObject()) continue;
        if (const auto name = textForm(studio.toObject().value(QStringLiteral("name")))) details.studios.append(*name);
    }
    return details;
}

// ---- Operations ----

QCoro::Task<QList<MediaItem>> AniListService::pageOfMedia(const char *document, QJsonObject variables,
                                                          std::optional<CancelToken> cancelToken, QString invalidText) {
    const std::optional<QJsonObject> body =
        co_await postGraphQL(document, std::move(variables), std::nullopt, std::move(cancelToken));
    // An "errors" value other than null fails the page, even an empty list, and the caller's fixed
    // text takes the place of AniList's own messages.
    if (!body || present(body->value(QStringLiteral("errors")))) {
        throw AniListError(invalidText);
    }
    QList<MediaItem> items;
    // A missing "data" or "Page" gives an empty result without an error. Elements that are not
    // objects are skipped, but a "media" that is not a list throws.
    const QJsonObject page = path(*body, {"data", "Page"});
    for (const QJsonValue &media : optArray(page, QStringLiteral("media")).value_or(QJsonArray())) {
        if (media.isObject()) items.append(mediaToMediaItem(media.toObject()));
    }
    co_return items;
}

QCoro::Task<QList<MediaItem>> AniListService::browseAnime(QString sort, AniListBrowseOptions options) {
    QJsonObject variables;
    variables.insert(QStringLiteral("page"), options.page);
    variables.insert(QStringLiteral("perPage"), kPerPage);
    variables.insert(QStringLiteral("sort"), QJsonArray{sort});
    variables.insert(QStringLiteral("isAdult"), false);
    // An empty genre and the text "All" both mean no filter. The variable is then left out
    // altogether, so "All" is not sent as if it were a genre; the comparison is case-sensitive.
    if (options.genre && !options.genre->isEmpty() && *options.genre != kAll) {
        variables.insert(QStringLiteral("genre"), *options.genre);
    }
    if (options.seasonYear) variables.insert(QStringLiteral("seasonYear"), *options.seasonYear);
    if (options.season && !options.season->isEmpty() && *options.season != kAll) {
        const QString upper = options.season->toUpper();
        static const QStringList seasons{QStringLiteral("WINTER"), QStringLiteral("SPRING"), QStringLiteral("SUMMER"),
                                         QStringLiteral("FALL")};
        // Only the four known seasons are sent, so "summer" goes out as SUMMER. Any other text is
        // dropped, and the query runs without a season filter.
        if (seasons.contains(upper)) variables.insert(QStringLiteral("season"), upper);
    }
    if (options.format && !options.format->isEmpty()) variables.insert(QStringLiteral("format"), *options.format);
    return pageOfMedia(docs::kBrowse, std::move(variables), std::move(options.cancelToken), kBrowseInvalid);
}

QCoro::Task<QList<MediaItem>> AniListService::searchAnime(QString query, std::optional<CancelToken> cancelToken) {
    QJsonObject variables;
    // The text is sent as typed. Unlike the title look-up below, nothing trims it or stops an
    // empty search, so that is up to the caller.
    variables.insert(QStringLiteral("search"), query);
    return pageOfMedia(docs::kSearch, std::move(variables), std::move(cancelToken), kSearchInvalid);
}

QCoro::Task<QList<AniListAiringSlot>> AniListService::getAiringSchedule(qint64 start, qint64 end, int page,
                                                                       std::optional<CancelToken> cancelToken) {
    QJsonObject variables;
    variables.insert(QStringLiteral("page"), page);
    variables.insert(QStringLiteral("perPage"), kAiringPerPage);
    variables.insert(QStringLiteral("start"), start);
    variables.insert(QStringLiteral("end"), end);
    const std::optional<QJsonObject> body =
        co_await postGraphQL(docs::kAiringSchedule, std::move(variables), std::nullopt, std::move(cancelToken));
    if (!body || present(body->value(QStringLiteral("errors")))) throw AniListError(kAiringInvalid);
    QList<AniListAiringSlot> slots;
    const QJsonObject pageObject = path(*body, {"data", "Page"});
    for (const QJsonValue &element : optArray(pageObject, QStringLiteral("airingSchedules")).value_or(QJsonArray())) {
        if (!element.isObject()) continue;
        const QJsonObject schedule = element.toObject();
        const QJsonValue mediaValue = schedule.value(QStringLiteral("media"));
        if (!mediaValue.isObject()) continue;
        const QJsonObject media = mediaValue.toObject();
        const QJsonValue type = media.value(QStringLiteral("type"));
        // A medium without a type is let through, in contrast to the relations in the details,
        // where a missing type excludes it.
        if (present(type) && type != QJsonValue(QStringLiteral("ANIME"))) continue;
        // Only a true value excludes the entry; a missing flag lets it through.
        if (media.value(QStringLiteral("isAdult")) == QJsonValue(true)) continue;
        const auto episode = optNumber(schedule, QStringLiteral("episode"));
        const auto airingAt = optNumber(schedule, QStringLiteral("airingAt"));
        // A slot that lacks its episode or its air time is skipped, but a value of the wrong type
        // in either has already thrown and fails the whole page.
        if (!episode || !airingAt) continue;
        slots.append(AniListAiringSlot{mediaToMediaItem(media)});
    }
    co_return slots;
}

QCoro::Task<std::optional<MediaDetails>> AniListService::getAnimeDetails(qint64 id) {
    // A std::exception from the request or the mapping ends as nothing, the same result as for an
    // anime AniList does not return, so callers cannot tell the two apart. The error list is not
    // examined: a Media object that arrives together with errors is still used.
    try {
        QJsonObject variables;
        variables.insert(QStringLiteral("id"), id);
        const std::optional<QJsonObject> body = co_await postGraphQL(docs::kDetails, std::move(variables));
        if (!body) co_return std::nullopt;
        const QJsonValue media = path(*body, {"data"}).value(QStringLiteral("Media"));
        if (!media.isObject()) co_return std::nullopt;
        co_return detailsFromMedia(media.toObject());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<AniListListCollection> AniListService::fetchUserAnimeListCollection(QString accessToken, qint64 userId) {
    QJsonObject variables;
    variables.insert(QStringLiteral("userId"), userId);
    const std::optional<QJsonObject> body =
        co_await postGraphQL(docs::kListCollection, std::move(variables), std::move(accessToken));
    checkGraphQLErrors(body, kCollectionFailed);
    AniListListCollection collection;
    const QJsonObject root = path(*body, {"data", "MediaListCollection"});
    // Stays empty when the answer has no format. Saving passes the format on to the score scaling,
    // which then keeps one decimal.
    collection.scoreFormat =
        textForm(path(root, {"user", "mediaListOptions"}).value(QStringLiteral("scoreFormat")));
    // The lists are flattened in the order of the answer and duplicates are not removed: an anime
    // that stands on two lists is appended twice, so whoever keys the entries by media id must
    // expect repeats. Wrong shapes are skipped, but one entry with a field of the wrong type fails
    // the whole load.
    for (const QJsonValue &list : arrayOrEmpty(root.value(QStringLiteral("lists")))) {
        if (!list.isObject()) continue;
        for (const QJsonValue &entry : arrayOrEmpty(list.toObject().value(QStringLiteral("entries")))) {
            if (!entry.isObject()) continue;
            if (auto parsed = entryFromGraphQL(entry.toObject())) collection.entries.append(std::move(*parsed));
        }
    }
    co_return collection;
}

QCoro::Task<AniListMediaEntry> AniListService::saveMediaListEntry(QString accessToken, qint64 mediaId, int progress,
                                                                  AniListListStatus status, std::optional<double> score,
                                                                  std::optional<QString> scoreFormat) {
    QJsonObject variables;
    variables.insert(QStringLiteral("mediaId"), mediaId);
    variables.insert(QStringLiteral("status"), anilistStatusName(status));
    variables.insert(QStringLiteral("progress"), progress);
    // Without the user's format the score is taken as AniList's own 0-10 decimal scale.
    if (score) variables.insert(QStringLiteral("score"), scaleScoreForAnilistFormat(scoreFormat, *score));
    const std::optional<QJsonObject> body =
        co_await postGraphQL(docs::kSaveEntry, std::move(variables), std::move(accessToken));
    checkGraphQLErrors(body, kSaveFailed);
    const QJsonValue saved = path(*body, {"data"}).value(QStringLiteral("SaveMediaListEntry"));
    // An answer that lists no errors but has no saved entry still counts as a failure, so the
    // caller does not take an unconfirmed edit for a saved one. On success it gets the entry as
    // AniList returned it, not the values that were sent.
    if (!saved.isObject()) throw AniListError(kSaveFailed);
    auto entry = entryFromGraphQL(saved.toObject());
    if (!entry) throw AniListError(kSavedEntryInvalid);
    co_return *entry;
}

// Expects the id of the list entry, not that of the anime. An entry that exists only in memory has
// the id 0 and nothing on AniList to delete.
QCoro::Task<bool> AniListService::deleteMediaListEntry(QString accessToken, qint64 entryId) {
    QJsonObject variables;
    variables.insert(QStringLiteral("id"), entryId);
    const std::optional<QJsonObject> body =
        co_await postGraphQL(docs::kDeleteEntry, std::move(variables), std::move(accessToken));
    checkGraphQLErrors(body, kDeleteFailed);
    const QJsonValue deleted = path(*body, {"data"}).value(QStringLiteral("DeleteMediaListEntry"));
    // False means AniList answered without confirming the deletion. Listed errors and HTTP
    // failures throw instead, so callers have to handle both outcomes.
    co_return deleted.isObject() && deleted.toObject().value(QStringLiteral("deleted")) == QJsonValue(true);
}

QCoro::Task<AniListIds> AniListService::findAniListIdsByTitle(QString title) {
    const QString trimmed = title.trimmed();
    // A blank title is answered at once, without spending a request.
    if (trimmed.isEmpty()) co_return AniListIds{};
    try {
        QJsonObject variables;
        variables.insert(QStringLiteral("search"), trimmed);
        const std::optional<QJsonObject> body = co_await postGraphQL(docs::kIdLookup, std::move(variables));
        if (!body) co_return AniListIds{};
        // When nothing matches and Media is null, the walk ends in an empty object and both ids
        // stay empty. Either id can also be missing by itself.
        const QJsonObject media = path(*body, {"data", "Media"});
        co_return AniListIds{optWhole(media, QStringLiteral("id")), optWhole(media, QStringLiteral("idMal"))};
    } catch (const std::exception &) {
        co_return AniListIds{};
    }
}

// An empty result can mean a blank title, no match, a failed request or an anime without this id;
// the look-up above merges these cases.
QCoro::Task<std::optional<qint64>> AniListService::findMalIdByTitle(QString title) {
    const AniListIds ids = co_await findAniListIdsByTitle(std::move(title));
    co_return ids.malId;
}

} // namespace tavro::app
