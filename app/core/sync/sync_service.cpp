/*
 * Pushes the local library, playback records, settings and AniList link to the account server,
 * then pulls the server's changes and merges them into the stores. SyncNotifier starts a run and
 * turns its result into a state for listeners; SyncService does the work. The push has to succeed
 * before the pull, because pulled library entries replace local ones without comparing times. The
 * last sync time is stored after the merge, so a run that breaks off is pulled again from the old
 * time. Malformed local data is skipped or given a fallback, while a pulled number of the wrong
 * type throws.
 */
#include "core/sync/sync_service.h"

#include "core/async.h"
#include "core/auth/auth_config.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace tavro::app {

namespace {

// JSON text whose object members keep the order they were written in (QJsonObject sorts them).
class JsonText {
public:
    JsonText &beginObject() { return open('{'); }
    JsonText &endObject() { return close('}'); }
    JsonText &beginArray() { return open('['); }
    JsonText &endArray() { return close(']'); }
    JsonText &key(const QString &name) {
        separate();
        m_out += scalar(name) + ':';
        m_afterKey = true;
        return *this;
    }
    JsonText &value(const QJsonValue &v) {
        separate();
        m_out += scalar(v);
        return *this;
    }
    JsonText &nullableInt(const std::optional<qint64> &v) { return value(v ? QJsonValue(*v) : QJsonValue()); }
    QByteArray take() { return std::move(m_out); }

private:
    // Lets Qt do the quoting and escaping: "a" becomes ["a"], and cutting the first and last byte
    // leaves the bare value.
    static QByteArray scalar(const QJsonValue &v) {
        // One-element array: QJsonDocument writes only arrays and objects.
        const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    // Puts the comma before an element, not after it. In [2,3] the first call finds true in
    // m_first and turns it to false, the second finds false and adds the comma. A value after a
    // key returns early, and at the top level there is nothing to separate.
    void separate() {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (!m_first.empty()) {
            if (!m_first.back()) m_out += ',';
            m_first.back() = false;
        }
    }
    // The comma check has to run before the push, since it concerns the enclosing container and
    // not the new one.
    JsonText &open(char c) {
        separate();
        m_out += c;
        m_first.push_back(true);
        return *this;
    }
    JsonText &close(char c) {
        m_out += c;
        m_first.pop_back();
        return *this;
    }

    QByteArray m_out;
    // One entry for each open container, innermost last; true until its first element is written.
    std::vector<bool> m_first;
    bool m_afterKey = false;
};

QString compactJson(const QVariantMap &map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

bool isMap(const QVariant &v) { return v.metaType().id() == QMetaType::QVariantMap; }

// Lenient where pulledInt is strict: a local value that is missing or no integer gives no value,
// so one odd record cannot stop a push.
std::optional<qint64> storedInt(const QVariantMap &map, const QString &key) {
    const QVariant v = map.value(key);
    if (isIntegerValue(v)) return v.toLongLong();
    return std::nullopt;
}

// A pulled number: absent or null gives `fallback`, a fraction is dropped, anything else is malformed.
qint64 pulledInt(const QJsonObject &object, const QString &key, qint64 fallback = 0) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isDouble()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a number").arg(key));
    // toInteger keeps whole numbers exact, also above 2^53 where a double rounds; the cast is its
    // default for the rest, so 12.7 gives 12.
    return v.toInteger(qint64(v.toDouble()));
}

// Keeps a missing number apart from 0. This matters for deletedAt, where a 0 still marks a
// deletion.
std::optional<qint64> pulledOptInt(const QJsonObject &object, const QString &key) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return pulledInt(object, key);
}

QString pulledText(const QJsonObject &object, const QString &key, const QString &fallback) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isString()) throw ResponseFormatError(QStringLiteral("\"%1\" is not a text").arg(key));
    return v.toString();
}

// Media type and id of a tombstone's library key: the text before the last "_" and the integer after it.
std::optional<std::pair<QString, qint64>> splitLibraryKey(const QString &key) {
    // The last "_" is used because a type may hold one itself: "asian_drama_1399" gives
    // "asian_drama" and 1399. A key without "_", such as "603", is a movie; "movie_x" and
    // "movie_0" give nothing.
    const qsizetype cut = key.lastIndexOf(QLatin1Char('_'));
    const QString type = cut < 0 ? QStringLiteral("movie") : key.left(cut);
    bool ok = false;
    const qint64 id = (cut < 0 ? key : key.mid(cut + 1)).toLongLong(&ok);
    if (!ok || id < 1) return std::nullopt;
    return std::pair{type, id};
}

// Media type and id of a live library entry.
std::optional<std::pair<QString, qint64>> liveIdentity(const QVariantMap &map) {
    QString type = QStringLiteral("movie");
    const QVariant snake = map.value(QStringLiteral("media_type"));
    const QVariant camel = map.value(QStringLiteral("mediaType"));
    if (snake.metaType().id() == QMetaType::QString) type = snake.toString();
    else if (camel.metaType().id() == QMetaType::QString) type = camel.toString();
    const auto id = storedInt(map, QStringLiteral("id"));
    if (!id || *id < 1) return std::nullopt;
    return std::pair{type, *id};
}

const QString kPositionPrefix = QStringLiteral("pos_");
const QString kSeriesPrefix = QStringLiteral("series_");

QCoro::Task<> awaitWrite(QFuture<void> write) { co_await write; }

} // namespace

SyncService::SyncService(const ApiClientFactory &factory, HiveStorageService &storage, TokenSource token,
                         ReloadLink reloadLink, const Clock &clock, Logger log)
    : m_client(factory.create()), m_storage(storage), m_token(std::move(token)), m_reloadLink(std::move(reloadLink)),
      m_clock(clock), m_log(std::move(log)) {}

QCoro::Task<QByteArray> SyncService::buildPushBody(qint64 now) {
    // The only wait comes first; the body is then written in one go from what the stores hold now.
    const qint64 linkUpdatedAt = m_storage.getAnilistLinkUpdatedAt();
    const std::optional<qint64> unlinkedAt = m_storage.getAnilistUnlinkedAt();
    // A device with neither a link time nor an unlink mark leaves the member out altogether; one
    // that has unlinked still sends it, so that the unlink reaches the server.
    const bool sendLink = linkUpdatedAt >= 1 || unlinkedAt.has_value();
    std::optional<QString> anilistToken;
    if (sendLink) anilistToken = co_await m_storage.getAnilistAccessToken();
    co_return writePushBody(now, sendLink, anilistToken);
}

// Does not suspend, so no other coroutine on this thread can change a box while its entries are
// walked. `now` fills in for missing times, which makes such a record count as fresh as this push.
QByteArray SyncService::writePushBody(qint64 now, bool sendLink, const std::optional<QString> &anilistToken) const {
    JsonText json;
    json.beginObject();

    // Writes live entries first, then the tombstones, into one array. A closed box gives just the
    // tombstones, and favourites carry addedAt and updatedAt where history carries watchedAt.
    const auto libraryEntries = [&](Box *box, const QMap<QString, qint64> &tombstones, bool favourites) {
        json.beginArray();
        if (box) {
            for (const auto &[key, value] : box->entries()) {
                if (!isMap(value)) continue;
                const QVariantMap map = value.toMap();
                const auto identity = liveIdentity(map);
                if (!identity) continue;
                json.beginObject().key(QStringLiteral("mediaType")).value(identity->first);
                json.key(QStringLiteral("mediaId")).value(identity->second);
                json.key(QStringLiteral("itemJson")).value(compactJson(map));
                if (favourites) {
                    json.key(QStringLiteral("addedAt")).value(storedInt(map, QStringLiteral("added_at")).value_or(now));
                    json.key(QStringLiteral("updatedAt")).value(storedInt(map, QStringLiteral("updated_at")).value_or(now));
                } else {
                    json.key(QStringLiteral("watchedAt")).value(storedInt(map, QStringLiteral("watched_at")).value_or(now));
                }
                json.key(QStringLiteral("deletedAt")).value(QJsonValue()).endObject();
            }
        }
        // A tombstone has no item left, so it sends "{}" and the deletion time in each time field.
        for (auto it = tombstones.cbegin(); it != tombstones.cend(); ++it) {
            const auto identity = splitLibraryKey(it.key());
            if (!identity) continue;
            json.beginObject().key(QStringLiteral("mediaType")).value(identity->first);
            json.key(QStringLiteral("mediaId")).value(identity->second);
            json.key(QStringLiteral("itemJson")).value(QStringLiteral("{}"));
            if (favourites) {
                json.key(QStringLiteral("addedAt")).value(it.value());
                json.key(QStringLiteral("updatedAt")).value(it.value());
            } else {
                json.key(QStringLiteral("watchedAt")).value(it.value());
            }
            json.key(QStringLiteral("deletedAt")).value(it.value()).endObject();
        }
        json.endArray();
    };
    json.key(QStringLiteral("favorites"));
    libraryEntries(m_storage.favoritesListenable(), m_storage.getFavoriteTombstones(), true);
    json.key(QStringLiteral("history"));
    libraryEntries(m_storage.historyListenable(), m_storage.getHistoryTombstones(), false);

    Box *playback = m_storage.playbackListenable();
    const auto playbackEntries = [&](const QString &prefix, auto &&write) {
        json.beginArray();
        if (playback) {
            for (const auto &[key, value] : playback->entries()) {
                // The box also holds the stream-source memory under other keys; the prefix keeps
                // that out of the push. Integer keys have no prefix to test.
                if (key.isInt() || !key.toString().startsWith(prefix) || !isMap(value)) continue;
                json.beginObject();
                write(key.toString(), value.toMap());
                json.endObject();
            }
        }
        json.endArray();
    };
    json.key(QStringLiteral("playback"));
    playbackEntries(kPositionPrefix, [&](const QString &key, const QVariantMap &map) {
        json.key(QStringLiteral("playbackKey")).value(key);
        json.key(QStringLiteral("positionMs")).value(storedInt(map, QStringLiteral("positionMs")).value_or(0));
        json.key(QStringLiteral("durationMs")).value(storedInt(map, QStringLiteral("durationMs")).value_or(0));
        json.key(QStringLiteral("updatedAt")).value(storedInt(map, QStringLiteral("updatedAt")).value_or(now));
    });
    json.key(QStringLiteral("series"));
    playbackEntries(kSeriesPrefix, [&](const QString &key, const QVariantMap &map) {
        json.key(QStringLiteral("seriesKey")).value(key);
        // Season and episode count from 1 and the index from 0, the same fallbacks applyPull uses
        // for missing members.
        const std::pair<const char *, qint64> fields[] = {{"seasonNumber", 1}, {"episodeNumber", 1}, {"episodeIndex", 0},
                                                          {"positionMs", 0},   {"durationMs", 0}};
        for (const auto &[name, fallback] : fields) {
            const QString field = QString::fromLatin1(name);
            json.key(field).value(storedInt(map, field).value_or(fallback));
        }
        json.key(QStringLiteral("updatedAt")).value(storedInt(map, QStringLiteral("updatedAt")).value_or(now));
    });

    const AppSettings s = m_storage.getSettings();
    const auto nullableText = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    // A writer of its own, because the settings travel as a text inside the body: JSON within
    // JSON, escaped once more by value().
    JsonText settings;
    // The names here have to match those applySettings reads. The theme, navigation layout, anime
    // audio, update check and theme prompt are not sent, so they stay on the device. An unset text
    // is sent as null, which clears the value where applySettings reads it.
    settings.beginObject()
        .key(QStringLiteral("ani_skip")).value(s.aniSkipEnabled)
        .key(QStringLiteral("intro_db")).value(s.introDbEnabled)
        .key(QStringLiteral("auto_next")).value(s.autoNextEnabled)
        .key(QStringLiteral("subtitles")).value(s.subtitlesEnabled)
        .key(QStringLiteral("preferred_subtitle_language")).value(nullableText(s.preferredSubtitleLanguage))
        .key(QStringLiteral("preferred_resolution")).value(s.preferredResolution)
        .key(QStringLiteral("auto_select_fastest_stream")).value(s.autoSelectFastestStream)
        .key(QStringLiteral("vidaru_preferred_server")).value(nullableText(s.preferredVidaruServer))
        .key(QStringLiteral("dark_mode")).value(s.isDarkMode)
        .key(QStringLiteral("locale_code")).value(s.localeCode)
        .key(QStringLiteral("search_scope")).value(storageName(s.searchScope))
        .key(QStringLiteral("stream_selection_speed")).value(storageName(s.streamSelectionSpeed))
        .key(QStringLiteral("anilist_auto_scrobble")).value(s.anilistAutoScrobble)
        .endObject();
    json.key(QStringLiteral("settings")).beginObject();
    json.key(QStringLiteral("settingsJson")).value(QString::fromUtf8(settings.take()));
    json.key(QStringLiteral("updatedAt")).value(now).endObject();
    json.key(QStringLiteral("historyClearedBefore")).value(m_storage.getHistoryClearedBefore());

    if (sendLink) {
        const std::optional<QString> &token = anilistToken;
        const std::optional<QVariantMap> viewer = m_storage.getAnilistViewer();
        json.key(QStringLiteral("anilistLink")).beginObject();
        json.key(QStringLiteral("accessToken")).value(nullableText(token));
        const QVariant expires = viewer ? viewer->value(QStringLiteral("expiresAt")) : QVariant();
        json.key(QStringLiteral("expiresAt")).value(expires.isValid() ? QJsonValue::fromVariant(expires) : QJsonValue());
        json.key(QStringLiteral("viewer")).value(viewer ? QJsonValue(QJsonObject::fromVariantMap(*viewer)) : QJsonValue());
        json.key(QStringLiteral("updatedAt")).value(m_storage.getAnilistLinkUpdatedAt());
        json.key(QStringLiteral("unlinkedAt")).nullableInt(m_storage.getAnilistUnlinkedAt()).endObject();
    }
    json.endObject();
    return json.take();
}

// Returns true when both halves went through or when no token exists, since being signed out is no
// failure; false covers a refused request and an exception other than cancellation. The token is
// awaited outside the try block, so an error from its source reaches the caller.
QCoro::Task<bool> SyncService::sync(bool force) {
    const std::optional<QString> token = co_await m_token();
    if (!token || token->isEmpty()) co_return true;
    // The account server's base URL as every account request takes it.
    const QString base = AuthConfig::sanitizeUrl(m_storage.getAuthServerUrl());
    // Taken before the push: it becomes the last sync time if the server names none, so that by
    // this clock changes made during the run fall into the next pull.
    const qint64 startTime = m_clock.nowMs();
    const HttpHeaders auth{{"Authorization", "Bearer " + token->toUtf8()}};
    // Answers below 500 come back to be judged here; only 200 counts.
    const auto below500 = [](int status) { return status < 500; };
    try {
        HttpRequest push;
        push.method = "POST";
        push.path = base + QStringLiteral("/api/sync/push");
        push.headers = auth;
        push.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        QByteArray pushBody = co_await buildPushBody(startTime);
        push.body = std::move(pushBody);
        push.validateStatus = below500;
        const HttpResponse pushed = co_await m_client->send(std::move(push));
        // Stops before the pull, which could otherwise overwrite library entries that the server
        // has not accepted.
        if (pushed.statusCode != 200) {
            m_log.debug(QStringLiteral("[sync] push refused with status %1").arg(pushed.statusCode));
            co_return false;
        }

        // A forced run asks from 0, that is for everything; otherwise from the time the last
        // complete run stored.
        const qint64 since = force ? 0 : m_storage.getLastSyncTime();
        HttpRequest pull;
        pull.path = base + QStringLiteral("/api/sync/pull?since=") + QString::number(since);
        pull.headers = auth;
        pull.validateStatus = below500;
        const HttpResponse pulled = co_await m_client->send(std::move(pull));
        if (pulled.statusCode != 200) {
            m_log.debug(QStringLiteral("[sync] pull refused with status %1").arg(pulled.statusCode));
            co_return false;
        }
        const QJsonValue body = parseJsonBody(pulled.body);
        if (!body.isObject()) throw ResponseFormatError(QStringLiteral("pull response is not an object"));
        const qint64 recorded = co_await applyPull(body.toObject(), startTime);
        co_await m_storage.setLastSyncTime(recorded);
        co_return true;
    } catch (const CancelledError &) {
        // Cancellation is passed on, so a stopped run is not reported as a failed one.
        throw;
    } catch (const std::exception &e) {
        m_log.debug(QStringLiteral("[sync] failed: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

// Takes the object by value, so the coroutine frame owns it across the waits. The steps write one
// after another; a throw part-way keeps what was already stored.
QCoro::Task<qint64> SyncService::applyPull(QJsonObject pulled, qint64 startTime) {
    const qint64 recorded = pulled.contains(QStringLiteral("serverTime")) && !pulled.value(QStringLiteral("serverTime")).isNull()
                                ? pulledInt(pulled, QStringLiteral("serverTime"))
                                : startTime;
    // Builds a key of the form splitLibraryKey takes apart: type "tv" and id 1399 give "tv_1399".
    // Missing members read as "movie" and 0.
    const auto libraryKey = [](const QJsonObject &entry) {
        return pulledText(entry, QStringLiteral("mediaType"), QStringLiteral("movie")) + QLatin1Char('_') +
               QString::number(pulledInt(entry, QStringLiteral("mediaId")));
    };
    const auto decodeItem = [](const QJsonObject &entry) -> std::optional<QVariantMap> {
        const QJsonValue text = entry.value(QStringLiteral("itemJson"));
        if (!text.isString()) return std::nullopt;
        const QJsonDocument item = QJsonDocument::fromJson(text.toString().toUtf8());
        if (!item.isObject()) return std::nullopt;
        return item.object().toVariantMap();
    };

    // Favourites.
    const QJsonValue favorites = pulled.value(QStringLiteral("favorites"));
    if (Box *box = m_storage.favoritesListenable(); favorites.isArray() && box) {
        for (const QJsonValue &value : favorites.toArray()) {
            if (!value.isObject()) continue;
            const QJsonObject entry = value.toObject();
            const QString key = libraryKey(entry);
            if (!pulledOptInt(entry, QStringLiteral("deletedAt"))) {
                const auto item = decodeItem(entry);
                if (!item) continue;
                co_await awaitWrite(box->put(key, *item));
            } else {
                co_await awaitWrite(box->remove(key));
            }
            // A later push would send the tombstone again and contradict the state just taken
            // over. It goes after the box write, so a failed write leaves it in place.
            co_await m_storage.removeFavoriteTombstone(key);
        }
    }

    // History clear mark: older local entries go, resume positions stay.
    const qint64 pulledCleared = pulledInt(pulled, QStringLiteral("historyClearedBefore"));
    // The mark moves forward only; a pull without one reads as 0 and does not lower it.
    if (pulledCleared > m_storage.getHistoryClearedBefore()) {
        co_await m_storage.setHistoryClearedBefore(pulledCleared);
        if (Box *box = m_storage.historyListenable()) {
            QList<BoxKey> older;
            for (const auto &[key, value] : box->entries()) {
                if (!isMap(value)) continue;
                const auto watched = storedInt(value.toMap(), QStringLiteral("watched_at"));
                // With a mark of 1000 an entry watched at 999 goes and one at 1000 stays; an entry
                // without a watched time stays too.
                if (watched && *watched < pulledCleared) older.append(key);
            }
            if (!older.isEmpty()) co_await awaitWrite(box->removeAll(older));
        }
    }

    // History.
    const QJsonValue history = pulled.value(QStringLiteral("history"));
    if (Box *box = m_storage.historyListenable(); history.isArray() && box) {
        // Read after the step above, so it includes a mark that came with this same pull.
        const qint64 clearedBefore = m_storage.getHistoryClearedBefore();
        for (const QJsonValue &value : history.toArray()) {
            if (!value.isObject()) continue;
            const QJsonObject entry = value.toObject();
            const QString key = libraryKey(entry);
            // Deletions apply whatever the mark says. Other entries have to reach the mark, or a
            // cleared history would come back; one without watchedAt reads as 0 and is dropped
            // once a mark is set.
            if (pulledOptInt(entry, QStringLiteral("deletedAt"))) {
                co_await awaitWrite(box->remove(key));
                co_await m_storage.removeHistoryTombstone(key);
            } else if (pulledInt(entry, QStringLiteral("watchedAt")) >= clearedBefore) {
                const auto item = decodeItem(entry);
                if (!item) continue;
                co_await awaitWrite(box->put(key, *item));
                co_await m_storage.removeHistoryTombstone(key);
            }
        }
    }

    // Positions and series progress: the newer record wins, ties go to the server. Only keys of those two
    // kinds are written: the box also holds the stream-source memory, which a pull must never replace.
    Box *playback = m_storage.playbackListenable();
    // The lambda is a coroutine that keeps references to its arguments and captures, so each call
    // has to be awaited in the same statement, as below; the temporaries then live until it has
    // finished.
    const auto mergeTimed = [&](const QString &listName, const QString &keyName, const QString &prefix,
                                auto &&record) -> QCoro::Task<> {
        const QJsonValue list = pulled.value(listName);
        if (!list.isArray() || !playback) co_return;
        for (const QJsonValue &value : list.toArray()) {
            if (!value.isObject()) continue;
            const QJsonObject entry = value.toObject();
            const QJsonValue key = entry.value(keyName);
            if (!key.isString() || !key.toString().startsWith(prefix)) continue;
            const QVariant local = playback->get(key.toString());
            const qint64 localUpdated = isMap(local) ? storedInt(local.toMap(), QStringLiteral("updatedAt")).value_or(0) : 0;
            const qint64 pulledUpdated = pulledInt(entry, QStringLiteral("updatedAt"));
            // With a local time of 2000, a pulled 1999 is skipped and 2000 is written. A missing
            // or malformed local record counts as 0 and yields to the pull.
            if (pulledUpdated < localUpdated) continue;
            QVariantMap map = record(entry);
            // Keeps the pulled time instead of the current one, or the copy would look newer than
            // its source in later comparisons.
            map.insert(QStringLiteral("updatedAt"), pulledUpdated);
            co_await awaitWrite(playback->put(key.toString(), map));
        }
    };
    // Positions are stored as pulled, without the finished rule of savePlaybackPosition;
    // getSavedPositionMs applies it on reading.
    co_await mergeTimed(QStringLiteral("playback"), QStringLiteral("playbackKey"), kPositionPrefix,
                        [](const QJsonObject &e) {
                            return QVariantMap{{QStringLiteral("positionMs"), pulledInt(e, QStringLiteral("positionMs"))},
                                               {QStringLiteral("durationMs"), pulledInt(e, QStringLiteral("durationMs"))}};
                        });
    co_await mergeTimed(QStringLiteral("series"), QStringLiteral("seriesKey"), kSeriesPrefix, [](const QJsonObject &e) {
        return QVariantMap{{QStringLiteral("seasonNumber"), pulledInt(e, QStringLiteral("seasonNumber"), 1)},
                           {QStringLiteral("episodeNumber"), pulledInt(e, QStringLiteral("episodeNumber"), 1)},
                           {QStringLiteral("episodeIndex"), pulledInt(e, QStringLiteral("episodeIndex"))},
                           {QStringLiteral("positionMs"), pulledInt(e, QStringLiteral("positionMs"))},
                           {QStringLiteral("durationMs"), pulledInt(e, QStringLiteral("durationMs"))}};
    });

    // Settings: a bad object only skips this step.
    const QJsonValue settings = pulled.value(QStringLiteral("settings"));
    if (settings.isObject()) {
        const QJsonValue text = settings.toObject().value(QStringLiteral("settingsJson"));
        if (text.isString() && !text.toString().isEmpty()) {
            const QJsonDocument decoded = QJsonDocument::fromJson(text.toString().toUtf8());
            if (decoded.isObject()) {
                try {
                    applySettings(decoded.object());
                } catch (const std::exception &e) {
                    m_log.debug(QStringLiteral("[sync] pulled settings skipped: %1").arg(QString::fromUtf8(e.what())));
                }
            }
        }
    }

    const QJsonValue link = pulled.value(QStringLiteral("anilistLink"));
    // A separate statement: GCC 12 mishandles co_await inside a short-circuit condition.
    bool linkChanged = false;
    if (link.isObject()) linkChanged = co_await applyAnilistLink(link.toObject());
    if (linkChanged && m_reloadLink) {
        // The link is already stored, so whatever the reload throws is dropped and the sync time
        // is still returned.
        try {
            co_await m_reloadLink();
        } catch (...) {
        }
    }
    co_return recorded;
}

void SyncService::applySettings(const QJsonObject &pulled) {
    // Works on a copy that is saved at the end, so a member of the wrong type throws before
    // anything changes.
    AppSettings s = m_storage.getSettings();
    const auto flag = [&](const char *key, bool current) {
        const QJsonValue v = pulled.value(QLatin1String(key));
        // For a flag a null keeps the local value, unlike the nullable texts below, where it
        // clears it.
        if (v.isUndefined() || v.isNull()) return current;
        if (!v.isBool()) throw ResponseFormatError(QStringLiteral("setting \"%1\" is not a boolean").arg(QLatin1String(key)));
        return v.toBool();
    };
    // Present keys replace the local value, a null included; absent keys keep it.
    const auto optionalText = [&](const char *key, std::optional<QString> current) -> std::optional<QString> {
        const QJsonValue v = pulled.value(QLatin1String(key));
        if (v.isUndefined()) return current;
        if (v.isNull()) return std::nullopt;
        if (!v.isString()) throw ResponseFormatError(QStringLiteral("setting \"%1\" is not a text").arg(QLatin1String(key)));
        return v.toString();
    };
    s.aniSkipEnabled = flag("ani_skip", s.aniSkipEnabled);
    s.introDbEnabled = flag("intro_db", s.introDbEnabled);
    s.autoNextEnabled = flag("auto_next", s.autoNextEnabled);
    s.subtitlesEnabled = flag("subtitles", s.subtitlesEnabled);
    s.preferredSubtitleLanguage = optionalText("preferred_subtitle_language", s.preferredSubtitleLanguage);
    // The key is tested first, because an absent one would reach the normaliser as no value and
    // replace the local choice.
    if (pulled.contains(QStringLiteral("preferred_resolution"))) {
        s.preferredResolution = normalizePreferredResolution(pulledOptInt(pulled, QStringLiteral("preferred_resolution")));
    }
    s.autoSelectFastestStream = flag("auto_select_fastest_stream", s.autoSelectFastestStream);
    s.preferredVidaruServer = optionalText("vidaru_preferred_server", s.preferredVidaruServer);
    s.isDarkMode = flag("dark_mode", s.isDarkMode);
    // The locale cannot be unset, so a null falls back to the current one.
    s.localeCode = optionalText("locale_code", s.localeCode).value_or(s.localeCode);
    if (pulled.contains(QStringLiteral("search_scope"))) {
        s.searchScope = searchScopeFromStorage(optionalText("search_scope", std::nullopt));
    }
    if (pulled.contains(QStringLiteral("stream_selection_speed"))) {
        s.streamSelectionSpeed = streamSelectionSpeedFromStorage(optionalText("stream_selection_speed", std::nullopt));
    }
    s.anilistAutoScrobble = flag("anilist_auto_scrobble", s.anilistAutoScrobble);
    // Started but not awaited; a save made by the user in the meantime wins, as overlapping saves
    // end with the later one.
    fireAndForget(m_storage.saveSettings(s), m_log, QStringLiteral("[sync] saving pulled settings"));
}

// Reads `link` again after a wait, so the caller has to keep it alive until the task ends;
// awaiting it in the same statement does that. The result tells whether the pulled link was taken
// over.
QCoro::Task<bool> SyncService::applyAnilistLink(const QJsonObject &link) {
    const qint64 updatedAt = pulledInt(link, QStringLiteral("updatedAt"));
    // Ties keep the local link, unlike positions, where a tie goes to the server. A missing
    // updatedAt reads as 0 and so does not replace a link with a time of 0 or later.
    if (updatedAt <= m_storage.getAnilistLinkUpdatedAt()) co_return false;
    std::optional<qint64> unlinkedAt = pulledOptInt(link, QStringLiteral("unlinkedAt"));
    const QJsonValue token = link.value(QStringLiteral("accessToken"));
    // Linked means a token and no unlink mark; a mark wins even over a token sent along with it.
    if (!unlinkedAt && token.isString() && !token.toString().isEmpty()) {
        co_await m_storage.setAnilistAccessToken(token.toString());
        const QJsonValue viewer = link.value(QStringLiteral("viewer"));
        if (viewer.isObject()) co_await m_storage.setAnilistViewer(viewer.toObject().toVariantMap());
    } else {
        co_await m_storage.setAnilistAccessToken(std::nullopt);
        co_await m_storage.setAnilistViewer(std::nullopt);
        // An empty or missing token without a mark counts as unlinked at updatedAt, so the next
        // push has an unlink time to send.
        if (!unlinkedAt) unlinkedAt = updatedAt;
    }
    // In the linked case this is nullopt and clears an older mark.
    co_await m_storage.setAnilistUnlinkedAt(unlinkedAt);
    // Comes last: if an earlier write throws, the new time is not yet stored here and the same
    // link can pass the check above again.
    co_await m_storage.setAnilistLinkUpdatedAt(updatedAt);
    co_return true;
}

SyncNotifier::SyncNotifier(SyncService &service, StateHolder<AccountState> &account, const Clock &clock, Logger log)
    : m_service(service), m_account(account), m_clock(clock), m_log(std::move(log)) {
    m_accountSubscription = m_account.listen([this](const AccountState &previous, const AccountState &next) {
        // Reacts to the change from signed out to signed in alone; other account updates start no
        // sync. The listener cannot wait, so the run is detached.
        if (!previous.isSignedIn() && next.isSignedIn()) {
            fireAndForget(sync(), m_log, QStringLiteral("[sync] sync after sign-in"));
        }
    });
}

// Signed out is idle and counts as true. The states are changed copies, so lastSyncedAt survives
// the start of a new run and a failed one.
QCoro::Task<bool> SyncNotifier::sync(bool force) {
    if (!m_account.value().isSignedIn()) {
        SyncState idle = m_state.value();
        idle.status = SyncStatus::idle;
        m_state.set(idle);
        co_return true;
    }
    SyncState syncing = m_state.value();
    syncing.status = SyncStatus::syncing;
    syncing.errorMessage.reset();
    m_state.set(syncing);
    const bool ok = co_await m_service.sync(force);
    // Read again after the wait, so changes made to the state meanwhile are kept.
    SyncState done = m_state.value();
    if (ok) {
        done.status = SyncStatus::success;
        // Device time at the end of the run; the last sync time in storage is the server's when it
        // sends one.
        done.lastSyncedAt = m_clock.nowMs();
    } else {
        done.status = SyncStatus::error;
        done.errorMessage = kFailedMessage;
    }
    m_state.set(done);
    co_return ok;
}

} // namespace tavro::app
