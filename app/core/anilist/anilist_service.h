#pragma once
// AniListService: the client of AniList's public GraphQL API. It browses and searches the anime catalogue,
// reads the airing schedule and one anime's details (with a synthesised episode list), and, with the
// user's AniList token, reads the user's anime list and saves and deletes its entries.
//
// Every request is a POST of {"query", "variables"} to the endpoint. The documents are fixed texts
// (anilist_documents.h); what a user typed travels only inside "variables". A token goes only in the
// Authorization header, only to https (or loopback) and never along a redirect.
//
// Failures: AniListUnauthorizedException when AniList rejects the token; AniListError with the texts
// below for error answers and malformed answers; ResponseFormatError for a value of the wrong JSON type;
// HttpError for transport failures and statuses (429 is retried at most twice, waiting at most 5 s in
// all, as the server's retry-after asks); CancelledError when the caller's token was cancelled.

#include "core/anilist/anilist_models.h"
#include "core/models/media_models.h"
#include "core/net/http_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro::app {

// AniList refused the access token (HTTP 401, or an error entry naming an invalid token).
class AniListUnauthorizedException final : public std::exception {
public:
    explicit AniListUnauthorizedException(QString message)
        : m_message(std::move(message)),
          m_what(QStringLiteral("AniListUnauthorizedException: %1").arg(m_message).toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_what;
};

// An answer AniList gave that carries errors or lacks what the operation needs.
class AniListError final : public std::runtime_error {
public:
    explicit AniListError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

struct AniListAiringSlot {
    MediaItem item;
    bool operator==(const AniListAiringSlot &) const = default;
};

struct AniListListCollection {
    QList<AniListMediaEntry> entries;
    std::optional<QString> scoreFormat;
};

struct AniListIds {
    std::optional<qint64> anilistId;
    std::optional<qint64> malId;
    bool operator==(const AniListIds &) const = default;
};

struct AniListBrowseOptions {
    int page = 1;
    std::optional<QString> genre;   // left out when empty or "All"
    std::optional<int> seasonYear;
    std::optional<QString> season;  // WINTER, SPRING, SUMMER or FALL in any case; anything else is left out
    std::optional<QString> format;  // sent unchanged when not empty
    std::optional<CancelToken> cancelToken;
};

// What the list state needs of the client; the list state's tests replace it.
class AniListListApi {
public:
    virtual ~AniListListApi() = default;
    virtual QCoro::Task<AniListListCollection> fetchUserAnimeListCollection(QString accessToken, qint64 userId) = 0;
    // `score` (0 to 10) is converted to `scoreFormat` first; without a score no score is sent.
    virtual QCoro::Task<AniListMediaEntry> saveMediaListEntry(QString accessToken, qint64 mediaId, int progress,
                                                              AniListListStatus status,
                                                              std::optional<double> score = {},
                                                              std::optional<QString> scoreFormat = {}) = 0;
    virtual QCoro::Task<bool> deleteMediaListEntry(QString accessToken, qint64 entryId) = 0;
};

struct AniListServiceConfig {
    // AniList's public GraphQL endpoint (AppConfig::anilistApiUrl); requests go to this address itself.
    QString endpoint;
};

class AniListService final : public AniListListApi {
public:
    static constexpr int kMaxRateLimitRetries = 2;
    static constexpr int kMaxRateLimitWaitMs = 5000;
    static constexpr int kPerPage = 24;
    static constexpr int kAiringPerPage = 50;
    // Episodes synthesised for one anime at most: the count comes from outside.
    static constexpr int kMaxSynthesisedEpisodes = 10000;

    static inline const QString kUnauthorizedFallback = QStringLiteral("AniList token is invalid or expired");
    static inline const QString kBrowseInvalid = QStringLiteral("AniList returned an invalid browse response");
    static inline const QString kSearchInvalid = QStringLiteral("AniList returned an invalid search response");
    static inline const QString kAiringInvalid =
        QStringLiteral("AniList returned an invalid airing schedule response");
    static inline const QString kCollectionFailed = QStringLiteral("AniList failed to load your anime lists");
    static inline const QString kSaveFailed = QStringLiteral("AniList failed to save the list entry");
    static inline const QString kSavedEntryInvalid = QStringLiteral("AniList returned an invalid saved entry");
    static inline const QString kDeleteFailed = QStringLiteral("AniList failed to delete the list entry");

    AniListService(const ApiClientFactory &factory, AniListServiceConfig config);

    // `sort` is one AniList MediaSort name such as "TRENDING_DESC".
    QCoro::Task<QList<MediaItem>> browseAnime(QString sort, AniListBrowseOptions options = {});
    // At most 24 titles.
    QCoro::Task<QList<MediaItem>> searchAnime(QString query, std::optional<CancelToken> cancelToken = {});
    // `start` and `end` in seconds since the epoch; at most 50 slots.
    QCoro::Task<QList<AniListAiringSlot>> getAiringSchedule(qint64 start, qint64 end, int page = 1,
                                                           std::optional<CancelToken> cancelToken = {});
    // Nothing on any failure.
    QCoro::Task<std::optional<MediaDetails>> getAnimeDetails(qint64 id);

    QCoro::Task<AniListListCollection> fetchUserAnimeListCollection(QString accessToken, qint64 userId) override;
    QCoro::Task<AniListMediaEntry> saveMediaListEntry(QString accessToken, qint64 mediaId, int progress,
                                                      AniListListStatus status, std::optional<double> score = {},
                                                      std::optional<QString> scoreFormat = {}) override;
    QCoro::Task<bool> deleteMediaListEntry(QString accessToken, qint64 entryId) override;

    // Never fails: nothing found, a blank title and every failure give empty ids.
    QCoro::Task<AniListIds> findAniListIdsByTitle(QString title);
    QCoro::Task<std::optional<qint64>> findMalIdByTitle(QString title);

    // Pure pieces, public for their tests.
    // An AniList Media object as a catalogue card; ResponseFormatError for a value of the wrong type.
    static MediaItem mediaToMediaItem(const QJsonObject &media);
    // A MediaList object as an entry; nothing when its "media" is not an object.
    static std::optional<AniListMediaEntry> entryFromGraphQL(const QJsonObject &mediaList);
    // The detail record of a Media object of the details document.
    static MediaDetails detailsFromMedia(const QJsonObject &media);
    // Tags removed, white space runs folded to one blank, trimmed; entities stay.
    static QString cleanHtml(const QString &text);
    // The first non-blank "message" of a body's "errors".
    static std::optional<QString> firstGraphQLErrorMessage(const QJsonValue &body);
    static bool isUnauthorizedErrorEntry(const QJsonValue &entry);
    // The "retry-after" header in milliseconds, 0 to 5000.
    static int retryAfterDelayMs(const HttpResponse &response);

private:
    QCoro::Task<std::optional<QJsonObject>> postGraphQL(const char *document, QJsonObject variables,
                                                        std::optional<QString> accessToken = {},
                                                        std::optional<CancelToken> cancelToken = {});
    QCoro::Task<QList<MediaItem>> pageOfMedia(const char *document, QJsonObject variables,
                                              std::optional<CancelToken> cancelToken, QString invalidText);
    static void checkGraphQLErrors(const std::optional<QJsonObject> &body, const QString &fallbackMessage);

    std::shared_ptr<ApiClient> m_client;
    QString m_endpoint;
};

} // namespace tavro::app
