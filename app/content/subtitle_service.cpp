/*
 * Finds subtitle tracks for a film, TV episode or anime episode, and turns a chosen track into
 * parsed captions. getSubtitles picks a source by media type: one request to the subtitle
 * database, or a chain of archive requests from title id to episode to torrent to attachment. Both
 * paths fill the same SubtitleTrack fields, and url and format are what fetchClosedCaptionFile
 * later uses to key its cache and to choose a decoder. Compressed tracks go through the engine,
 * others are decoded here, and advertisement cues are cut from the text before it is parsed as
 * WebVTT. The language helpers map codes to display names, which also drive the sorting, grouping
 * and duplicate checks.
 */
#include "content/subtitle_service.h"

#include "content/content_text.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavro::app {

SubtitleServiceConfig SubtitleServiceConfig::from(const AppConfig &config) {
    // The values fill the struct by position, so they must stay in the order of its fields:
    // database, archive, storage. All three are strings, and the compiler would not notice a swap.
    return {config.subtitleDatabaseBaseUrl, config.animeSubtitleArchiveBaseUrl, config.animeSubtitleStorageBaseUrl};
}

using content::isWideSpace;
using content::trimLeftWide;
using content::trimWide;

namespace {

// Outside replies give numbers as integers, reals or numeric texts; all three count.
std::optional<qint64> wholeNumber(const QJsonValue &value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound lies a little below 2^63, about 9.22e18, so the cast to qint64 below cannot
        // overflow. Infinity and NaN have no whole value and are refused with it.
        if (!std::isfinite(d) || std::fabs(d) >= 9.0e18) return std::nullopt;
        // An integer that the JSON value holds exactly comes back unchanged, without a detour
        // through double that could round a large id. The truncated number is the fallback for a
        // value with a fraction: 7.9 gives 7.
        return value.toInteger(qint64(std::trunc(d)));
    }
    if (value.isString()) {
        bool ok = false;
        // The whole text must be an integer once its outer spaces are gone: " 42 " gives 42, while
        // "4.5" and an empty text give nothing.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// A present value as text; null, absent and containers give nothing.
std::optional<QString> textOf(const QJsonValue &value) {
    if (value.isString()) return value.toString();
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers are printed digit by digit, because QString::number on a double keeps six
        // significant digits by default and would turn 1234567 into "1.23457e+06". Below 9.0e15 a
        // double still holds every integer exactly.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
        return QString::number(d);
    }
    return std::nullopt;
}

// One display name with up to three codes that lead to it. Slots a row leaves out are null
// pointers, which languageTable skips.
struct LanguageRow {
    const char *name;
    const char *codes[3];
};

// Codes must be written in lower case, because formatLanguageName lowers its input before the
// look-up. A fourth code for one language needs a larger array in LanguageRow.
constexpr LanguageRow kLanguages[] = {
    {"English", {"eng", "en"}},          {"Spanish", {"spa", "es"}},
    {"French", {"fre", "fra", "fr"}},    {"German", {"ger", "deu", "de"}},
    {"Italian", {"ita", "it"}},          {"Portuguese", {"por", "pt"}},
    {"Portuguese (Brazil)", {"pob"}},    {"Russian", {"rus", "ru"}},
    {"Japanese", {"jpn", "ja"}},         {"Chinese", {"chi", "zho", "zh"}},
    {"Korean", {"kor", "ko"}},           {"Arabic", {"ara", "ar"}},
    {"Hindi", {"hin", "hi"}},            {"Turkish", {"tur", "tr"}},
    {"Polish", {"pol", "pl"}},           {"Dutch", {"dut", "nld", "nl"}},
    {"Swedish", {"swe", "sv"}},          {"Norwegian", {"nor"}},
    {"Danish", {"dan"}},                 {"Finnish", {"fin"}},
    {"Czech", {"cze", "ces"}},           {"Greek", {"gre", "ell"}},
    {"Hebrew", {"heb"}},                 {"Hungarian", {"hun"}},
    {"Romanian", {"rum", "ron"}},        {"Ukrainian", {"ukr"}},
    {"Vietnamese", {"vie", "vi"}},       {"Thai", {"tha", "th"}},
    {"Indonesian", {"ind", "id"}},       {"Malay", {"may", "msa", "ms"}},
    {"Filipino", {"fil"}},               {"Bengali", {"ben"}},
    {"Tamil", {"tam"}},                  {"Telugu", {"tel"}},
    {"Malayalam", {"mal"}},              {"Urdu", {"urd"}},
    {"Persian", {"per", "fas"}},         {"Serbian", {"srp"}},
    {"Croatian", {"hrv"}},               {"Slovak", {"slo", "slk"}},
    {"Slovenian", {"slv"}},              {"Bulgarian", {"bul"}},
    {"Catalan", {"cat"}},                {"Galician", {"glg"}},
    {"Basque", {"eus", "baq"}},          {"Albanian", {"alb", "sqi"}},
    {"Macedonian", {"mkd", "mac"}},      {"Icelandic", {"isl", "ice"}},
    {"Unknown", {"und"}},
};

const QHash<QString, QString> &languageTable() {
    // Built on the first call and kept for the life of the program. The language guarantees that a
    // function's static is initialised once, even when several threads arrive together.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const LanguageRow &row : kLanguages) {
            for (const char *code : row.codes) {
                if (code) t.insert(QLatin1String(code), QLatin1String(row.name));
            }
        }
        return t;
    }();
    return table;
}

QString capitalised(const QString &word) {
    // An opening bracket is set aside so that the letter after it gets the capital: "(brazil)"
    // becomes "(Brazil)". Without this, groupByDisplayLanguage could not get "Portuguese (Brazil)"
    // back from its lower-case form. A lone "(" takes the plain path below, which ends the
    // recursion.
    if (word.startsWith(QLatin1Char('(')) && word.size() > 1) return QLatin1Char('(') + capitalised(word.mid(1));
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// The web's "\s" (see content_text.h), for the hand-written matcher below.
bool isWebRegexSpace(QChar c) {
    // The timing pattern in stripAdCues takes its white space from content::kWebSpaceClass, while
    // the matcher around it uses this list. The two have to change together, or the parts of one
    // cue head would disagree on what a space is.
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

} // namespace

// The client gets no base address because its requests go to several hosts: each one carries its
// complete address in the path field.
VidaruSubtitleService::VidaruSubtitleService(const ApiClientFactory &factory, std::shared_ptr<TavroEngineClient> engine,
                                             SubtitleServiceConfig config, Logger log)
    : m_http(factory.createPlain({.baseUrl = {},
                             .headers = {{"User-Agent", kUserAgent}},
                             .queryParameters = {},
                             .connectTimeoutMs = kTimeoutMs,
                             .receiveTimeoutMs = kTimeoutMs})),
      m_engine(std::move(engine)), m_config(std::move(config)), m_log(std::move(log)) {}

// ---- look-ups ----

QCoro::Task<QList<SubtitleTrack>> VidaruSubtitleService::getSubtitles(SubtitleLookup lookup) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    const QString base = m_config.subtitleDatabaseBaseUrl;
    // The optional ids are tested for presence and not for value, so a season or episode numbered
    // 0 is still looked up. A media type other than the three handled here falls through to the
    // empty list at the end.
    if (lookup.mediaType == QLatin1String("movie")) {
        // No address: the feature is off (the start-up log says so).
        if (!lookup.tmdbId || base.isEmpty()) co_return {};
        // arg() is applied to the literal alone, before the base address is put in front, so a
        // percent sign in the configured address is not taken for a place marker. An id of 603
        // gives ".../v1/by-tmdb/movie/603?limit=40".
        auto tracks = co_await fromDatabase(base + QStringLiteral("/v1/by-tmdb/movie/%1?limit=%2")
                                                       .arg(*lookup.tmdbId)
                                                       .arg(kDatabaseLimit));
        co_return tracks;
    }
    if (lookup.mediaType == QLatin1String("tv")) {
        if (!lookup.tmdbId || !lookup.season || !lookup.episode || base.isEmpty()) co_return {};
        auto tracks = co_await fromDatabase(base + QStringLiteral("/v1/by-tmdb/tv/%1/season/%2/episode/%3?limit=%4")
                                                       .arg(*lookup.tmdbId)
                                                       .arg(*lookup.season)
                                                       .arg(*lookup.episode)
                                                       .arg(kDatabaseLimit));
        co_return tracks;
    }
    if (lookup.mediaType == QLatin1String("anime")) {
        // One of the two title ids is enough, since fromArchive can try either. The season plays
        // no part here; the episode number is used as given.
        if (!lookup.episode || (!lookup.anilistId && !lookup.malId)) co_return {};
        auto tracks = co_await fromArchive(lookup.anilistId, lookup.malId, *lookup.episode);
        co_return tracks;
    }
    co_return {};
}

QCoro::Task<QJsonValue> VidaruSubtitleService::getJson(QString url) {
    HttpRequest request;
    request.path = url;
    request.headers = {{"Accept", "application/json"}};
    request.validateStatus = [](int) { return true; };  // only 200 counts; the caller sees the rest as nothing
    const HttpResponse response = co_await m_http->send(std::move(request));
    // Undefined stands for "no usable reply". QJsonValue's toObject() and toArray() give empty
    // containers for it, so callers can chain through a missing reply and meet it at their type
    // checks.
    if (response.statusCode != 200) co_return QJsonValue(QJsonValue::Undefined);
    co_return parseJsonBody(response.body);
}

QCoro::Task<QList<SubtitleTrack>> VidaruSubtitleService::fromDatabase(QString url) {
    try {
        const QJsonValue root = co_await getJson(url);
        // Each step yields an empty object when the level above is missing or of another type, so
        // one isArray() test at the end covers the whole path.
        const QJsonValue items = root.toObject().value(QLatin1String("subtitles")).toObject().value(QLatin1String("items"));
        if (!root.isObject() || !items.isArray()) co_return {};
        QList<SubtitleTrack> tracks;
        const QJsonArray array = items.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // A malformed entry, or one without an address, costs only itself, unlike an address
            // of the wrong type, which ends the whole look-up below.
            if (!array[i].isObject()) continue;
            const QJsonObject item = array[i].toObject();
            const QJsonValue download = item.value(QLatin1String("download_url"));
            if (download.isNull() || download.isUndefined()) continue;
            // An address of another type means the reply is not what we read: nothing of it is used.
            if (!download.isString()) throw ResponseFormatError(QStringLiteral("download_url is not a text"));
            const QString address = download.toString().trimmed();
            if (address.isEmpty()) continue;
            SubtitleTrack track;
            // Asks the server for WebVTT, which is what track.format promises to download(). The
            // parameter joins an existing query with "&": "a/b?x=1" becomes "a/b?x=1&format=vtt",
            // and "a/b" becomes "a/b?format=vtt".
            track.url = address + (address.contains(QLatin1Char('?')) ? QStringLiteral("&format=vtt")
                                                                      : QStringLiteral("?format=vtt"));
            track.language = formatLanguageName(textOf(item.value(QLatin1String("language"))).value_or(QStringLiteral("und")));
            const QString release = textOf(item.value(QLatin1String("release_name"))).value_or(QString()).trimmed();
            track.label = release.isEmpty() ? track.language : release;
            // The number is the position in the reply, counting skipped entries too. Ids in one
            // result are therefore distinct but may have gaps: tsdb_0_English, tsdb_2_French.
            track.id = QStringLiteral("tsdb_%1_").arg(i) + track.language;
            track.source = QStringLiteral("tsdb");
            track.format = QStringLiteral("vtt");
            tracks.append(std::move(track));
        }
        co_return tracks;
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[subtitles] database look-up failed: ") + QString::fromUtf8(error.what()));
    }
    co_return {};
}

// Asks for the archive's own id of a title. A failed request, a reply of another shape and a
// missing id all look the same to the caller, so a failure under the AniList id still lets
// fromArchive try the MyAnimeList id.
QCoro::Task<std::optional<qint64>> VidaruSubtitleService::archiveId(QString url) {
    try {
        const QJsonValue reply = co_await getJson(url);
        if (!reply.isObject()) co_return std::nullopt;
        co_return wholeNumber(reply.toObject().value(QLatin1String("id")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Walks from the title id to the episode's torrents, then to the files in each torrent and the
// subtitle attachments of each file. The requests run one after another, and the tracks are
// collected in that order before they are sorted and cut.
QCoro::Task<QList<SubtitleTrack>> VidaruSubtitleService::fromArchive(std::optional<qint64> anilistId,
                                                                     std::optional<qint64> malId, qint64 episode) {
    const QString api = m_config.animeSubtitleArchiveBaseUrl;
    if (api.isEmpty() || m_config.animeSubtitleStorageBaseUrl.isEmpty()) co_return {};
    try {
        std::optional<qint64> id;
        if (anilistId) id = co_await archiveId(api + QStringLiteral("/v1/animes/anilist/%1").arg(*anilistId));
        // The MyAnimeList id is used when there is no AniList id or when its look-up gave nothing,
        // so the usual case costs one request.
        if (!id && malId) id = co_await archiveId(api + QStringLiteral("/v1/animes/mal/%1").arg(*malId));
        if (!id) co_return {};

        const QJsonValue episodes =
            co_await getJson(api + QStringLiteral("/v1/animes/%1/episodes/%2?limit=3&offset=0").arg(*id).arg(episode));
        const QJsonValue results = episodes.toObject().value(QLatin1String("results"));
        if (!results.isArray()) co_return {};

        QList<SubtitleTrack> tracks;
        QSet<QString> seen;
        const QJsonArray list = results.toArray();
        // The address asks for three results, but the loop sets its own limit too, so a longer
        // reply cannot cause more torrent requests than kArchiveTorrents.
        for (qsizetype e = 0; e < std::min<qsizetype>(list.size(), kArchiveTorrents); ++e) {
            if (!list[e].isObject()) continue;
            const QJsonObject element = list[e].toObject();
            const auto torrentId = wholeNumber(element.value(QLatin1String("id")));
            if (!torrentId) continue;
            // Each torrent has its own try block: when one fails, the tracks found so far stay and
            // the loop goes on with the next. Cancellation is thrown on, so that it stops the walk
            // and does not count as one skipped torrent.
            try {
                const QJsonValue torrent = co_await getJson(api + QStringLiteral("/v1/torrents/%1").arg(*torrentId));
                const QJsonArray files = torrent.toObject().value(QLatin1String("files")).toArray();
                for (const QJsonValue &fileValue : files) {
                    if (!fileValue.isObject()) continue;
                    const QJsonObject file = fileValue.toObject();
                    // The stem becomes part of the storage address. It comes from the file's own
                    // name, or else from the name in the episode result, or else it is "track".
                    const QString stem = subtitleFileStem(textOf(file.value(QLatin1String("filename")))
                                                              .value_or(textOf(element.value(QLatin1String("name")))
                                                                            .value_or(QStringLiteral("track"))));
                    for (const QJsonValue &attachmentValue : file.value(QLatin1String("attachments")).toArray()) {
                        if (!attachmentValue.isObject()) continue;
                        const QJsonObject attachment = attachmentValue.toObject();
                        const QJsonValue infoValue = attachment.value(QLatin1String("info"));
                        // Comparing an empty optional with a number finds them unequal. An
                        // attachment without a readable type is therefore skipped here, while one
                        // without a "forced" value passes the next test and is kept.
                        if (wholeNumber(attachment.value(QLatin1String("type"))) != 1 || !infoValue.isObject()) continue;
                        const QJsonObject info = infoValue.toObject();
                        if (wholeNumber(info.value(QLatin1String("forced"))) == 1) continue;
                        const auto attachmentId = wholeNumber(attachment.value(QLatin1String("id")));
                        if (!attachmentId) continue;

                        const QString codec = textOf(info.value(QLatin1String("codec"))).value_or(QStringLiteral("ass")).toLower();
                        const QString code = textOf(info.value(QLatin1String("lang"))).value_or(QString());
                        const bool hasCode = !code.trimmed().isEmpty();
                        const qint64 trackNumber = wholeNumber(info.value(QLatin1String("tracknum"))).value_or(1);
                        SubtitleTrack track;
                        // The address is put together from the attachment's details. Torrent
                        // 1000000001, attachment 255, stem "Show 01", track 2, language "eng" and
                        // codec "ass" give "/tosho/attach/000000FF/Show%2001_track2.eng.ass.xz"
                        // after the storage base. A torrent id under kToshoTorrentIdFloor uses
                        // "/attach/" in its place. download() later looks for ".srt.xz" in this
                        // address to learn the codec, so the ending matters there as well.
                        track.url = m_config.animeSubtitleStorageBaseUrl + QLatin1Char('/') +
                                    (*torrentId < kToshoTorrentIdFloor ? QStringLiteral("attach")
                                                                       : QStringLiteral("tosho/attach")) +
                                    QLatin1Char('/') + attachmentDirectory(*attachmentId) + QLatin1Char('/') +
                                    encodeUriComponent(stem) + QStringLiteral("_track%1").arg(trackNumber) +
                                    (hasCode ? QLatin1Char('.') + code : QString()) + QLatin1Char('.') + codec +
                                    QStringLiteral(".xz");
                        track.language = formatLanguageName(hasCode ? code : QStringLiteral("und"));
                        track.label = track.language;
                        track.id = QStringLiteral("tsuki_%1_%2").arg(*attachmentId).arg(trackNumber);
                        track.source = QStringLiteral("tsukihime");
                        track.format = QStringLiteral("xz");
                        const QJsonValue isDefault = attachment.value(QLatin1String("default"));
                        track.isDefault = isDefault.isBool() ? isDefault.toBool() : wholeNumber(isDefault) == 1;
                        // Language and track number decide what counts as a duplicate, as the
                        // label equals the language here. When two torrents both offer English as
                        // track 2, the one met first stays and the later one is dropped.
                        const QString key = track.language + QLatin1Char('|') + track.label + QLatin1Char('|') +
                                            QString::number(trackNumber);
                        if (seen.contains(key)) continue;
                        seen.insert(key);
                        tracks.append(std::move(track));
                    }
                }
            } catch (const CancelledError &) {
                throw;
            } catch (const std::exception &error) {
                m_log.debug(QStringLiteral("[subtitles] archive torrent %1 skipped: ").arg(*torrentId) +
                            QString::fromUtf8(error.what()));
            }
        }
        // Default tracks come first, then English ones, then the rest by label without regard to
        // case. The comparison with "english" works on display names, so codes such as "eng"
        // count. The sort is stable: equal tracks keep the order in which the archive listed them.
        std::stable_sort(tracks.begin(), tracks.end(), [](const SubtitleTrack &a, const SubtitleTrack &b) {
            if (a.isDefault != b.isDefault) return a.isDefault;
            const bool aEnglish = a.language.compare(QLatin1String("english"), Qt::CaseInsensitive) == 0;
            const bool bEnglish = b.language.compare(QLatin1String("english"), Qt::CaseInsensitive) == 0;
            if (aEnglish != bEnglish) return aEnglish;
            return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
        });
        // Cut after sorting, so the tracks lost are those at the end of the order and not the ones
        // that happened to be read last.
        if (tracks.size() > kMaxArchiveTracks) tracks.resize(kMaxArchiveTracks);
        co_return tracks;
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[subtitles] archive look-up failed: ") + QString::fromUtf8(error.what()));
    }
    co_return {};
}

// ---- download and decode ----

QCoro::Task<std::shared_ptr<const CaptionFile>> VidaruSubtitleService::fetchClosedCaptionFile(SubtitleTrack track,
                                                                                              qint64 offsetUs) {
    // The service lives until this call ends, also when its provider lets it go meanwhile: every step
    // below touches it after a wait.
    const auto keepAlive = weak_from_this().lock();
    // The key leaves out label, language and id, so a track renamed by groupTracksByLanguage still
    // finds the file cached under its original form.
    const QString key = track.format + QLatin1Char('|') + track.url;
    std::shared_ptr<const CaptionFile> file = m_cache.value(key);
    if (!file) {
        file = co_await download(track);
        // Reached only when download() returned: an exception leaves before the insert, and the
        // next call tries again.
        m_cache.insert(key, file);
    }
    if (offsetUs == 0) co_return file;
    // The wrapper is made anew for each call and is not cached. The cached file stays without
    // delay, so a changed offset starts from the original times and does not add to an earlier
    // one.
    co_return std::make_shared<OffsetCaptionFile>(file, offsetUs);
}

namespace {
// "^\d+\r?\n" on text whose leading white space is gone: a SubRip cue number on the first line.
bool startsWithDigitLine(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) ++i;
    if (i == 0) return false;
    if (i < text.size() && text[i] == QLatin1Char('\r')) ++i;
    // The break must directly follow the digits: "1\r\n00:00:01,000" passes, while "12" at the end
    // of the text and "1 \n" do not.
    return i < text.size() && text[i] == QLatin1Char('\n');
}
} // namespace

// Picks a decoder in this order: compressed by format or address ending, then SubRip by its stated
// format, then a guess from the text itself. Exceptions go through to fetchClosedCaptionFile's
// caller.
QCoro::Task<std::shared_ptr<const CaptionFile>> VidaruSubtitleService::download(SubtitleTrack track) {
    HttpRequest request;
    request.path = track.url;
    if (track.referer) request.headers.append({"Referer", track.referer->toUtf8()});
    const QString lowerUrl = track.url.toLower();
    if (track.format.toLower() == QLatin1String("xz") || lowerUrl.endsWith(QLatin1String(".xz"))) {
        // Checked before downloading: without the engine the bytes could not be read anyway.
        if (!m_engine) throw TavroEngineException(QStringLiteral("tavro_engine unavailable for .xz subtitles"));
        const HttpResponse response = co_await m_http->send(std::move(request));
        QString text = co_await m_engine->convertSubtitle(response.body);
        // A byte order mark would stand before the first cue and keep stripAdCues from recognising
        // a cue head at position 0, so it goes first.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        text = stripAdCues(text);
        // The converted text is handled as WebVTT, so a track that was SubRip before compression
        // is turned back with webVttToSrt and read by the SubRip parser. Its advertisements are
        // already gone by then.
        if (lowerUrl.contains(QLatin1String(".srt.xz"))) co_return parseSubRip(webVttToSrt(text));
        co_return parseWebVtt(text);
    }
    const HttpResponse response = co_await m_http->send(std::move(request));
    const QString text = QString::fromUtf8(response.body);  // malformed sequences become U+FFFD
    if (track.format == QLatin1String("srt")) co_return parseSubRip(text);
    const QString left = trimLeftWide(text);
    // The format name is not relied on here. A first line made of digits alone marks SubRip; the
    // WEBVTT signature is tested as well, and text with neither mark is read as WebVTT.
    if (left.startsWith(QLatin1String("WEBVTT")) || !startsWithDigitLine(left)) {
        QString vtt = stripAdCues(text);
        // stripAdCues returns its text without leading white space, so a signature that came after
        // blank lines is found here and not added twice.
        if (!vtt.startsWith(QLatin1String("WEBVTT"))) vtt.prepend(QStringLiteral("WEBVTT\n\n"));
        co_return parseWebVtt(vtt);
    }
    co_return parseSubRip(text);
}

// ---- static helpers ----

QString VidaruSubtitleService::formatLanguageName(const QString &text) {
    // A known code gives its table name, so "ENG" gives "English". Other text is rebuilt word by
    // word with single spaces: "brazilian  portuguese" gives "Brazilian Portuguese". Putting a
    // table name through again returns the same name, which the grouping functions depend on;
    // empty text gives "Unknown".
    const QString trimmed = trimWide(text);
    if (trimmed.isEmpty()) return QStringLiteral("Unknown");
    const auto found = languageTable().constFind(trimmed.toLower());
    if (found != languageTable().constEnd()) return *found;
    QStringList words;
    QString word;
    for (const QChar c : trimmed) {
        if (isWideSpace(c)) {
            if (!word.isEmpty()) words.append(capitalised(word));
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.append(capitalised(word));
    return words.join(QLatin1Char(' '));
}

QList<SubtitleTrack> VidaruSubtitleService::groupTracksByLanguage(const QList<SubtitleTrack> &tracks) {
    // Sort keys worked out once per track. The index leads back to the source list, so the sort
    // moves these small entries and not whole tracks.
    struct Entry {
        qsizetype index;
        QString display;
        QString lower;
        int rank;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(tracks.size()));
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const QString display = formatLanguageName(tracks[i].language);
        const QString lower = display.toLower();
        const int rank = lower == QLatin1String("english") ? 0 : lower == QLatin1String("chinese") ? 1 : 2;
        entries.push_back({i, display, lower, rank});
    }
    // The final comparison by index leaves no two entries equal, so std::sort gives one fixed
    // order and equal tracks keep their input order. The default flag counts only within one
    // language.
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.lower != b.lower) return a.lower < b.lower;
        const bool aDefault = tracks[a.index].isDefault;
        const bool bDefault = tracks[b.index].isDefault;
        if (aDefault != bDefault) return aDefault;
        return a.index < b.index;
    });
    QHash<QString, int> seen;
    QList<SubtitleTrack> out;
    out.reserve(tracks.size());
    for (const Entry &entry : entries) {
        SubtitleTrack track = tracks[entry.index];
        // Numbers the tracks of a language in sorted order. The inputs "spa", "en" and a default
        // "eng" come out as "English" (the default one), "English 2" and "Spanish". The original
        // label is replaced, and the language field becomes lower case.
        const int n = ++seen[entry.display];
        track.language = entry.lower;
        track.label = n == 1 ? entry.display : entry.display + QStringLiteral(" %1").arg(n);
        out.append(std::move(track));
    }
    return out;
}

std::vector<std::pair<QString, QList<SubtitleTrack>>>
VidaruSubtitleService::groupByDisplayLanguage(const QList<SubtitleTrack> &tracks) {
    std::vector<std::pair<QString, QList<SubtitleTrack>>> groups;
    // Holds positions and not pointers, because push_back may move the groups in memory. The size
    // taken just before push_back is the index the new group will get.
    QHash<QString, size_t> slot;
    for (const SubtitleTrack &track : groupTracksByLanguage(tracks)) {
        const QString name = formatLanguageName(track.language);
        auto found = slot.find(name);
        if (found == slot.end()) {
            found = slot.insert(name, groups.size());
            groups.push_back({name, {}});
        }
        groups[*found].second.append(track);
    }
    return groups;
}

// Advertisement cues: a cue (optional number or "ad-" identifier, its timing line) whose text reaches a
// "1tube" or "watch free movies" phrase, together with the blank line before it. As with the pattern
//   (?:^|\n\n)(?:ad-\d+|\d+)?\s*\n<time>\s*-->\s*<time>[^\n]*\n.*?(?:1tube|watch free movies).*?(?=\n\n|$)
// read case-insensitively with "." crossing lines, a cue start matches the first phrase anywhere after it,
// so a phrase in a later cue takes every cue from the start with it; a cue whose timing line follows the
// blank line directly counts as well; "$" is the end of the text only
// (PCRE's "$" would also stop before a final line break) and "\s" is the web's class.
//
// Written out by hand rather than run as that pattern: on a file with many cues and no phrase after them,
// the backtracking engine retries the lazy ".*?" to the end of the text from every cue, which is
// quadratic. Here each cue head is matched once, the next phrase positions are remembered, and a cue start
// with no phrase after it ends the search: time stays linear in the text.
QString VidaruSubtitleService::stripAdCues(const QString &text) {
    // Both times need an hours part, and the line must end in a line break, so the end of a match
    // is where the cue's text begins.
    static const QRegularExpression timing(
        QStringLiteral("\\d{2}:\\d{2}:\\d{2}[.,]\\d{3}%1*-->%1*\\d{2}:\\d{2}:\\d{2}[.,]\\d{3}[^\\n]*\\n")
            .arg(QLatin1String(content::kWebSpaceClass)));
    const qsizetype n = text.size();
    const QStringView view(text);

    // The white-space run containing a position, remembered across cue heads in increasing order.
    qsizetype runFrom = -1;
    qsizetype runEnd = -1;
    const auto spaceRunEnd = [&](qsizetype q) {
        // A position inside the remembered run, or right at its end, has the same end. This keeps
        // a long stretch of blank lines from being scanned again for each pair of breaks in it.
        if (q >= runFrom && q <= runEnd && runFrom >= 0) return runEnd;
        qsizetype r = q;
        while (r < n && isWebRegexSpace(view[r])) ++r;
        runFrom = q;
        runEnd = r;
        return r;
    };
    // The timing line at one position, remembered: cue starts inside one blank run share it.
    qsizetype timingAt = -1;
    qsizetype timingEnd = -1;
    const auto timingLineEnd = [&](qsizetype r) {
        if (r != timingAt) {
            timingAt = r;
            const auto m = timing.match(text, r, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
            timingEnd = m.hasMatch() ? m.capturedEnd(0) : -1;
        }
        return timingEnd;
    };
    // `\s*\n` before the timing line: the line break must close the white-space run.
    const auto afterBlank = [&](qsizetype q) -> qsizetype {
        const qsizetype r = spaceRunEnd(q);
        // The empty run is refused first; otherwise view[r - 1] would look at the character before
        // q, or before the text itself when q is 0.
        if (r == q || view[r - 1] != QLatin1Char('\n')) return -1;
        return timingLineEnd(r);
    };
    // Gives the position just after the timing line of a cue starting at c, or -1 if none starts
    // there. For "12\n" followed by "00:00:01.000 --> 00:00:02.000\n" at position 0, the digits
    // end at 2, the white space at 3 and the timing line at 33. An "ad-" without digits after it
    // falls through to the tries without an identifier.
    const auto cueHeadEnd = [&](qsizetype c) -> qsizetype {
        qsizetype q = c;
        if (view.mid(c, 3).compare(QLatin1String("ad-"), Qt::CaseInsensitive) == 0) q = c + 3;
        qsizetype digits = q;
        while (digits < n && view[digits] >= QLatin1Char('0') && view[digits] <= QLatin1Char('9')) ++digits;
        if (digits > q) {
            if (const qsizetype end = afterBlank(digits); end >= 0) return end;
        }
        if (const qsizetype end = afterBlank(c); end >= 0) return end;
        // A cue without an identifier line: its timing line right after the blank line. The pattern alone
        // misses these (it wants a line break before every timing line), and the engine's converter writes
        // every cue this way, so without this no advertisement in a converted file would ever go.
        return timingLineEnd(c);
    };

    struct Phrase {
        QLatin1String needle;
        qsizetype searchedFrom = -1;
        qsizetype at = -1;
    };
    Phrase phrases[] = {{QLatin1String("1tube")}, {QLatin1String("watch free movies")}};
    // The first phrase at or after `from`: position and end, or -1.
    const auto nextPhrase = [&](qsizetype from) -> std::pair<qsizetype, qsizetype> {
        std::pair<qsizetype, qsizetype> best{-1, -1};
        for (Phrase &p : phrases) {
            // A remembered hit stays valid until the search moves past it, and a remembered miss
            // stays valid for every later position. A phrase that does not occur is thus searched
            // for once, not once per cue.
            const bool stale = p.searchedFrom < 0 || from < p.searchedFrom || (p.at >= 0 && p.at < from);
            if (stale) {
                p.searchedFrom = from;
                p.at = view.indexOf(p.needle, from, Qt::CaseInsensitive);
            }
            if (p.at >= 0 && (best.first < 0 || p.at < best.first)) best = {p.at, p.at + p.needle.size()};
        }
        return best;
    };

    QString out;
    // Text before this position has been either written to out or dropped. start is where the next
    // search begins and may run ahead of it, since cues that stay are copied in one piece later.
    qsizetype copied = 0;
    qsizetype start = 0;
    while (start < n) {
        // Candidate starts in order: the text's start, then every "\n\n" (which the match takes along).
        qsizetype headEnd = -1;
        qsizetype matchFrom = -1;
        if (start == 0) {
            headEnd = cueHeadEnd(0);
            if (headEnd >= 0) matchFrom = 0;
        }
        if (headEnd < 0) {
            const qsizetype blank = view.indexOf(QLatin1String("\n\n"), start == 0 ? 0 : start);
            if (blank < 0) break;
            headEnd = cueHeadEnd(blank + 2);
            if (headEnd < 0) {
                // Steps on by one and not by two, because pairs of breaks can overlap: with breaks
                // at 10, 11 and 12, the pair at 10 tries a cue at 12 and the pair at 11 tries one
                // at 13.
                start = blank + 1;
                continue;
            }
            matchFrom = blank;
        }
        const auto [phraseAt, phraseEnd] = nextPhrase(headEnd);
        if (phraseAt < 0) break;  // no cue from here on can reach a phrase
        // A match ends with its own cue: a phrase in a later cue makes that cue the advertisement, not
        // every caption from here to it.
        const qsizetype cueEnd = view.indexOf(QLatin1String("\n\n"), headEnd);
        if (cueEnd >= 0 && phraseAt >= cueEnd) {
            // Goes on from this cue's closing blank line, which is also the candidate start of the
            // next cue, so the cue holding the phrase is still reached.
            start = cueEnd;
            continue;
        }
        const qsizetype blankAfter = view.indexOf(QLatin1String("\n\n"), phraseEnd);
        // The blank line after the match stays in the text while the one before it goes, so the
        // neighbours remain one blank line apart. It can also begin the next match, so two
        // advertisements in a row are both removed.
        const qsizetype matchEnd = blankAfter < 0 ? n : blankAfter;
        out.append(view.mid(copied, matchFrom - copied));
        copied = matchEnd;
        start = matchEnd;
        if (start == 0) break;
    }
    out.append(view.mid(copied));
    // A removed first cue leaves its closing blank line at the front; trimming takes that away.
    return trimLeftWide(out);
}

// ---- free helpers ----

QString webVttToSrt(const QString &text) {
    static const QRegularExpression blocks(QStringLiteral("\\r?\\n\\r?\\n"));
    static const QRegularExpression time(QStringLiteral("(\\d{2}:\\d{2}:\\d{2})\\.(\\d{3})"));
    QStringList out;
    for (const QString &block : text.split(blocks)) {
        QStringList lines;
        for (const QStringView line : QStringView(block).split(QLatin1Char('\n'))) {
            QString trimmed = trimWide(line);
            if (!trimmed.isEmpty()) lines.append(std::move(trimmed));
        }
        const auto timingLine = std::find_if(lines.begin(), lines.end(),
                                             [](const QString &line) { return line.contains(QLatin1String("-->")); });
        // Blocks without a timing line, such as the WEBVTT header or a note, are dropped. Lines
        // above the timing line, such as an old identifier, are left out as well.
        if (timingLine == lines.end()) continue;
        QString timingText = *timingLine;
        // Changes times that have an hours part and leaves the rest of the line alone:
        // "00:00:01.000 --> 00:00:02.500" becomes "00:00:01,000 --> 00:00:02,500".
        timingText.replace(time, QStringLiteral("\\1,\\2"));
        const QString cueText = QStringList(timingLine + 1, lines.end()).join(QLatin1Char('\n'));
        // The number comes from the blocks already written, so dropped blocks leave no gaps.
        out.append(QString::number(out.size() + 1) + QLatin1Char('\n') + timingText + QLatin1Char('\n') + cueText);
    }
    return out.join(QStringLiteral("\n\n"));
}

QString formatSubtitleOffset(qint64 offsetUs) {
    // The integer division drops anything under a millisecond: 1500000 gives 1.5 and "+1.5s",
    // while 999 gives 0 and "0.0s". The plus sign is added by hand; a minus comes with the number.
    const double seconds = double(offsetUs / 1000) / 1000.0;
    return (seconds > 0 ? QStringLiteral("+") : QString()) + QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

QString attachmentDirectory(qint64 attachmentId) {
    // Eight is a minimum width, filled with zeros from the left: 255 becomes "000000FF". A larger
    // id keeps all its digits.
    return QStringLiteral("%1").arg(attachmentId, 8, 16, QLatin1Char('0')).toUpper();
}

QString encodeUriComponent(const QString &text) {
    // toPercentEncoding keeps A-Z a-z 0-9 - . _ ~ and encodes the rest; the URI-component rule keeps these too.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

QString subtitleFileStem(const QString &fileName) {
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // The dot must come after the first character, so ".ass" keeps its whole name and does not
    // become empty. Only the last ending goes: "Season 1\Show.v2.mkv" gives "Show.v2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name;
}

} // namespace tavro::app
