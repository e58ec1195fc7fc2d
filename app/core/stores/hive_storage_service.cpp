/*
 * Keeps the application's state in five boxes (favourites, history, playback, home feed and
 * settings) and its secrets in a secure store. init opens the first four in parallel and fails if
 * one of them fails, then moves old library keys, and opens the settings box last; without that
 * box the service still runs, with defaults for settings. Getters read the boxes' memory and
 * return at once, while setters are coroutines that finish when the write is on disk. Favourites
 * and history also depend on the settings box, because their tombstones and the time of the last
 * clearing live there. Tokens go only into the secure store, an encrypted settings box or memory,
 * never into a plain box.
 */
#include "core/stores/hive_storage_service.h"

#include "core/async.h"

#include <QCoroFuture>

#include <algorithm>
#include <array>
#include <exception>

namespace tavro::app {

namespace {

// Setting keys of the settings box.
namespace key {
// These texts are the names on disk: after a change to one, values saved under the old text are no
// longer found.
const QString lastSyncTime = QStringLiteral("last_sync_time");
const QString historyClearedBefore = QStringLiteral("history_cleared_before");
const QString favoriteTombstones = QStringLiteral("favorite_tombstones");
const QString historyTombstones = QStringLiteral("history_tombstones");
const QString authServerUrl = QStringLiteral("auth_server_url");
const QString authToken = QStringLiteral("auth_token");
const QString authUser = QStringLiteral("auth_user");
const QString anilistAccessToken = QStringLiteral("anilist_access_token");
const QString anilistViewer = QStringLiteral("anilist_viewer");
const QString anilistUnlinkedAt = QStringLiteral("anilist_unlinked_at");
const QString anilistLinkUpdatedAt = QStringLiteral("anilist_link_updated_at");
const QString anilistScrobbleQueue = QStringLiteral("anilist_scrobble_queue");
const QString recentIptvChannels = QStringLiteral("recent_iptv_channels");
// This name and asianCatalog are entries of the home feed box, not of the settings box.
const QString homeFeedLatest = QStringLiteral("latest");
const QString asianCatalog = QStringLiteral("asian_catalog");
// watchedAt and updatedAt are fields inside a library entry's map, not keys of a box.
const QString watchedAt = QStringLiteral("watched_at");
const QString updatedAt = QStringLiteral("updated_at");
// preferences and failures are entries of the playback box. Each holds one map covering every
// source key, so a change to one source rewrites the whole map.
const QString preferences = QStringLiteral("stream_source_preferences");
const QString failures = QStringLiteral("stream_source_failures");
} // namespace key

// The settings record's stored keys.
namespace setting {
// getSettings reads by these names, and settingsEntries and nullableSettings write by them, so a
// new setting has to be added on both sides.
const QString aniSkip = QStringLiteral("ani_skip");
const QString introDb = QStringLiteral("intro_db");
const QString autoNext = QStringLiteral("auto_next");
const QString subtitles = QStringLiteral("subtitles");
const QString darkMode = QStringLiteral("dark_mode");
const QString localeCode = QStringLiteral("locale_code");
const QString subtitleLanguage = QStringLiteral("preferred_subtitle_language");
const QString vidaruServer = QStringLiteral("vidaru_preferred_server");
const QString autoCheckUpdates = QStringLiteral("auto_check_updates");
const QString skippedUpdate = QStringLiteral("skipped_update_version");
const QString resolution = QStringLiteral("preferred_resolution");
const QString fastestStream = QStringLiteral("auto_select_fastest_stream");
const QString animeAudio = QStringLiteral("preferred_anime_audio");
const QString searchScope = QStringLiteral("search_scope");
const QString selectionSpeed = QStringLiteral("stream_selection_speed");
const QString uiTheme = QStringLiteral("ui_theme");
const QString navLayout = QStringLiteral("nav_layout_mode");
const QString themePrompt = QStringLiteral("has_seen_theme_picker_prompt");
const QString anilistScrobble = QStringLiteral("anilist_auto_scrobble");
} // namespace setting

// The three checks compare the exact type instead of asking whether a conversion is possible. That
// is enough because a box normalises what it stores to these types.
bool isMap(const QVariant &v) { return v.metaType().id() == QMetaType::QVariantMap; }
bool isList(const QVariant &v) { return v.metaType().id() == QMetaType::QVariantList; }
bool isText(const QVariant &v) { return v.metaType().id() == QMetaType::QString; }

std::optional<qint64> asInt(const QVariant &v) {
    if (!isIntegerValue(v)) return std::nullopt;
    return v.toLongLong();
}
std::optional<QString> asText(const QVariant &v) {
    if (!isText(v)) return std::nullopt;
    return v.toString();
}
// Only a stored boolean counts: the number 1 or the text "true" gives nothing, and the caller's
// fallback applies.
std::optional<bool> asBool(const QVariant &v) {
    if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

// Awaits every task, then throws the first failure: parallel work all finishes before anything fails.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    // Tasks are awaited in list order, so the failure kept is the first in the list, not the first
    // in time; later ones are dropped.
    std::exception_ptr failure;
    for (auto &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// Turns a box's future into a task for awaitAll. The future is taken by value so that it lives in
// the coroutine's frame for the whole wait.
QCoro::Task<> awaitFuture(QFuture<void> future) { co_await future; }

QString describe(const std::exception &error) { return QString::fromUtf8(error.what()); }

// A decimal integer, optionally signed, and nothing else.
bool isDecimalInteger(const QString &text) {
    // For "-12" the digits start at index 1. A lone "-" and an empty text both stop at the next
    // check. Nothing is converted, so a digit string too long for 64 bits still passes.
    qsizetype i = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return false;
    }
    return true;
}

} // namespace

HiveStorageService::HiveStorageService(const Logger &log, const Clock &clock, QThreadPool &workers,
                                       std::shared_ptr<SecureStore> secureStore, Options options)
    : m_log(log), m_clock(clock), m_workers(workers), m_secure(std::move(secureStore)), m_options(std::move(options)) {}

HiveStorageService::~HiveStorageService() = default;

// Returns true when the caller has to return without writing. The missing box is only logged, so
// the caller's task completes normally even though nothing was stored.
bool HiveStorageService::skipWrite(const Box *box, const char *operation) const {
    if (box) return false;
    m_log.debug(QStringLiteral("[HiveStorage] ") + QLatin1String(operation) + QStringLiteral(": box not open, skipping write"));
    return true;
}

// ------------------------------------------------------------------------------------------ opening

QCoro::Task<std::unique_ptr<Box>> HiveStorageService::openBox(QString name, std::optional<BoxCipher> cipher) {
    // A named lambda and a named result: GCC 12 destroys a lambda temporary of a co_await expression
    // twice when it appears in a co_return.
    auto work = [directory = m_options.directory, name, cipher, log = m_log]() mutable {
        // The lambda carries its own copies of directory, name, cipher and logger, so the worker
        // thread reads no member of this object.
        return Box::open(directory, name, std::move(cipher), log);
    };
    std::unique_ptr<Box> box = co_await runOnWorker(m_workers, std::move(work));
    co_return box;
}

// The four library boxes are required: if one fails to open, init throws once all four have
// settled, and neither the migration nor the settings step runs. A settings failure is only
// logged.
QCoro::Task<> HiveStorageService::init() {
    // (std::array, not built-in arrays: GCC 12 cannot keep those in a coroutine frame)
    const std::array<QString, 4> names{favoritesBoxName, historyBoxName, playbackBoxName, homeFeedBoxName};
    // names and slots are matched by index, so their order must stay the same: names[2], the
    // playback box, is stored through slots[2] into m_playback.
    const std::array<std::unique_ptr<Box> *, 4> slots{&m_favorites, &m_history, &m_playback, &m_homeFeed};
    std::vector<QCoro::Task<std::unique_ptr<Box>>> opening;
    // A QCoro task starts running when it is created, so all four opens are under way before the
    // first one is awaited.
    for (const QString &name : names) opening.push_back(openBox(name, std::nullopt));
    std::exception_ptr failure;
    for (std::size_t i = 0; i < opening.size(); ++i) {
        try {
            *slots[i] = co_await std::move(opening[i]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    co_await migrateLegacyLibraryKeys();

    try {
        co_await openSettingsBox();
    } catch (const std::exception &error) {
        // openSettingsBox can throw after it has filled m_settings, for example while restoring a
        // box kept aside. Clearing it gives every such failure the same result: settings getters
        // return their fallbacks and writes to the box are skipped.
        m_settings.reset();
        m_log.debug(QStringLiteral("[HiveStorage] settings box open failed, continuing: ") + describe(error));
    }
}

namespace {

// Reads the settings key, or creates and stores one. Owns what it touches: past the time limit it runs on
// by itself (a prompt answered late still stores the key it created, which a later start then uses).
QCoro::Task<QByteArray> readOrCreateSettingsKey(std::shared_ptr<SecureStore> secure) {
    // A missing entry and an empty one are treated alike, and both lead to a new key.
    const std::optional<QString> stored = co_await secure->read(HiveStorageService::settingsKeyEntry);
    if (stored && !stored->isEmpty()) {
        // An entry that is not valid base64 throws instead of being replaced: writing a new key
        // over it would lose whatever the entry still holds.
        auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw SecureStoreError("the stored settings key is not base64");
        co_return decoded.decoded;
    }
    const QByteArray created = BoxCipher::randomKey();
    // The key is returned only after the secure store has accepted it, so no box gets sealed under
    // a key that was never stored. If the write fails, the exception takes settingsKey to its
    // plain fallback.
    co_await secure->write(HiveStorageService::settingsKeyEntry, QString::fromLatin1(created.toBase64()));
    co_return created;
}

// Keys of the settings box whose maps gather entries over time: a restored box adds its entries to them.
bool isTombstoneMap(const BoxKey &k) {
    return !k.isInt() && (k.toString() == key::favoriteTombstones || k.toString() == key::historyTombstones);
}

} // namespace

template <typename T>
QCoro::Task<T> HiveStorageService::limited(QCoro::Task<T> work) const {
    // This is not a coroutine: it hands back either the task it was given or that task wrapped in
    // a time limit. Without timers the wait has no bound.
    if (!m_options.timers) return work;
    return withTimeLimit(std::move(work), *m_options.timers, m_options.secureStoreLimitMs,
                         QStringLiteral("the secure store did not answer within %1 ms").arg(m_options.secureStoreLimitMs));
}

// Every std::exception here, a timeout included, becomes an empty result, which openSettingsBox
// takes as the order to work with a plain box.
QCoro::Task<std::optional<QByteArray>> HiveStorageService::settingsKey() {
    try {
        // One limit over the whole step: reading, and storing a new key, may each wait on a prompt.
        auto reading = limited(readOrCreateSettingsKey(m_secure));
        QByteArray key = co_await std::move(reading);
        co_return key;
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[HiveStorage] secure storage unavailable, settings box will open without encryption: ") +
                    describe(error));
    }
    co_return std::nullopt;
}

// Without a key the settings box is opened plain, after an encrypted file has been set aside or an
// unusable one deleted. With a key it is opened encrypted; a plain box or one under another key
// goes through rescueIntoEncryptedBox first, and boxes set aside in earlier runs are merged back
// at the end.
QCoro::Task<> HiveStorageService::openSettingsBox() {
    const std::optional<QByteArray> key = co_await settingsKey();
    if (!key) {
        // C++ does not allow co_await inside a catch handler, so the handler only records what
        // happened and the reopening follows after it.
        bool sealed = false;
        try {
            m_settings = co_await openBox(settingsBoxName, std::nullopt);
            co_return;
        } catch (const BoxError &error) {
            sealed = error.kind() == BoxError::Kind::Encrypted;
            if (!sealed)
                m_log.debug(QStringLiteral("[HiveStorage] settings box plaintext open failed, recreating: ") + describe(error));
        }
        if (sealed) {
            // Sealed under a key that cannot be read now: kept aside whole, never deleted, so settings
            // work this run in plain and its content comes back once the key can be read again.
            const QString aside = Box::setAsideSealed(m_options.directory, settingsBoxName);
            m_log.debug(QStringLiteral("[HiveStorage] encrypted settings box kept aside as %1 until its key can be read")
                            .arg(aside));
        } else {
            try {
                // A failed delete is only logged, because the open below meets the same file again
                // and throws to init if it is still unusable.
                Box::deleteFiles(m_options.directory, settingsBoxName);
            } catch (const std::exception &error) {
                m_log.debug(QStringLiteral("[HiveStorage] settings box plaintext delete failed: ") + describe(error));
            }
        }
        // The settings file is out of the way by now, so this normally creates an empty plain box,
        // and the token setters will refuse to store into it.
        m_settings = co_await openBox(settingsBoxName, std::nullopt);
        co_return;
    }

    auto cipher = BoxCipher::create(*key);
    // A stored key that decodes to anything but 32 bytes ends here. The exception reaches init,
    // which runs on without a settings box and leaves the file untouched.
    if (!cipher) throw std::runtime_error(cipher.error().toStdString());
    // The reason is carried out of the handler because the rescue has to be awaited, which a
    // handler cannot do.
    std::optional<BoxError::Kind> failure;
    try {
        m_settings = co_await openBox(settingsBoxName, *cipher);
    } catch (const BoxError &error) {
        // Only a box of the other kind or under another key is rescued; any other failure (the file
        // cannot be read at all) leaves the file alone.
        if (error.kind() != BoxError::Kind::NotEncrypted && error.kind() != BoxError::Kind::WrongKey) throw;
        failure = error.kind();
    }
    if (failure) co_await rescueIntoEncryptedBox(*cipher, *failure);
    // This runs after a rescue too. The rescue may have fallen back to a plain box, which
    // restoreSealedBoxes checks before it restores anything.
    co_await restoreSealedBoxes(*cipher);
}

// Builds an encrypted settings box to replace one that did not open under the cipher. For
// NotEncrypted the plain entries are carried over. For WrongKey the plain open fails as well, so
// content stays empty, and the result is an empty box beside the old one moved aside.
QCoro::Task<> HiveStorageService::rescueIntoEncryptedBox(BoxCipher cipher, BoxError::Kind failure) {
    // What a plain open can still read.
    std::vector<std::pair<BoxKey, QVariant>> content;
    try {
        std::unique_ptr<Box> plain = co_await openBox(settingsBoxName, std::nullopt);
        // Entries are copied out because the box that owns them is destroyed at the end of this
        // block. If close then fails, the copies are still used.
        for (const auto &[k, v] : plain->entries()) content.emplace_back(k, v);
        co_await plain->close();
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[HiveStorage] settings box plaintext read failed: ") + describe(error));
    }

    // The new box is written whole under a name of its own first and only then takes the old one's place,
    // so a crash at any moment leaves the old box or the new one, each with the content.
    const QString rescue = settingsBoxName + QStringLiteral(".rescue");
    Box::deleteFiles(m_options.directory, rescue);  // what a crash during an earlier rescue left
    bool written = true;
    {
        // The inner scope destroys this box before its files are deleted or renamed below.
        std::unique_ptr<Box> fresh = co_await openBox(rescue, cipher);
        if (!content.empty()) {
            try {
                co_await fresh->putAll(content);
            } catch (const std::exception &error) {
                m_log.debug(QStringLiteral("[HiveStorage] settings box encrypted rewrite failed: ") + describe(error));
                // The failure is only noted, because the box still has to be closed before its
                // files can be removed.
                written = false;
            }
        }
        try {
            // close finishes the issued writes, so the rescue box takes the old one's place only
            // if this succeeds too.
            co_await fresh->close();
        } catch (const std::exception &) {
            written = false;
        }
    }
    if (!written) {
        // The old box stays as it was; this run uses it in plain, and a later start tries again.
        Box::deleteFiles(m_options.directory, rescue);
        // With a wrong key there is no plain box to fall back on, so the run goes on without
        // settings: the exception ends in init. A NotEncrypted box can simply be reopened as it
        // was.
        if (failure != BoxError::Kind::NotEncrypted) throw BoxError(BoxError::Kind::Io, QStringLiteral("settings box rescue failed"));
        m_settings = co_await openBox(settingsBoxName, std::nullopt);
        co_return;
    }
    try {
        // Sealed under a key that is gone: unreadable, but kept aside rather than destroyed.
        if (failure == BoxError::Kind::WrongKey)
            Box::moveAside(m_options.directory, settingsBoxName, QStringLiteral("sealed under another key"));
        Box::replaceFiles(m_options.directory, rescue, settingsBoxName);
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[HiveStorage] settings box plaintext delete failed: ") + describe(error));
        // Rethrown so that init leaves the service without a settings box instead of going on with
        // a replacement that did not complete.
        throw;
    }
    // The new box was written and closed under its rescue name, so it is opened again here under
    // its final one.
    m_settings = co_await openBox(settingsBoxName, cipher);
}

// Merges boxes that openSettingsBox set aside in runs without a key back into the current settings
// box, then deletes each one. A box that does not open is skipped and looked at again on a later
// start.
QCoro::Task<> HiveStorageService::restoreSealedBoxes(BoxCipher cipher) {
    // Their tokens never go into a plain box.
    if (!m_settings || !m_settings->isEncrypted()) co_return;
    const QStringList sealed = Box::sealedBoxes(m_options.directory, settingsBoxName);
    for (const QString &name : sealed) {
        std::unique_ptr<Box> box;
        try {
            box = co_await openBox(name, cipher);
        } catch (const std::exception &error) {
            // Sealed under another key: it stays aside.
            m_log.debug(QStringLiteral("[HiveStorage] settings box %1 stays aside: ").arg(name) + describe(error));
            continue;
        }
        // What this box holds now is newer, except that tombstones gather from both.
        std::vector<std::pair<BoxKey, QVariant>> restored;
        for (const auto &[k, v] : box->entries()) {
            if (!m_settings->contains(k)) {
                restored.emplace_back(k, v);
            } else if (isTombstoneMap(k) && isMap(v) && isMap(m_settings->get(k))) {
                // The map from the box kept aside is the base and current values go over it, so
                // the current one wins for a shared key: {a: 10, b: 20} aside and {b: 30} here
                // give {a: 10, b: 30}.
                QVariantMap merged = v.toMap();
                const QVariantMap current = m_settings->get(k).toMap();
                for (auto it = current.begin(); it != current.end(); ++it) merged.insert(it.key(), it.value());
                restored.emplace_back(k, merged);
            }
        }
        co_await box->close();
        // Releases the box object before its files are deleted below.
        box.reset();
        // This is awaited before the delete, so the content is on disk in the settings box before
        // its source goes. A crash between the two only repeats the merge on the next start.
        if (!restored.empty()) co_await m_settings->putAll(restored);
        Box::deleteFiles(m_options.directory, name);
        m_log.debug(QStringLiteral("[HiveStorage] settings kept aside in %1 restored").arg(name));
    }
}

QCoro::Task<> HiveStorageService::migrateLegacyLibraryKeys() {
    co_await migrateBox(m_favorites.get());
    co_await migrateBox(m_history.get());
}

// Moves entries stored under a bare number to the library key computed from their own content.
// Entries that are not maps, or whose content cannot be read, stay where they are.
QCoro::Task<> HiveStorageService::migrateBox(Box *box) {
    if (!box) co_return;
    // The loop adds and removes entries, so it walks a copy of the keys rather than the live map,
    // where a removal would invalidate the iterator.
    const QList<BoxKey> snapshot = box->keys();
    for (const BoxKey &oldKey : snapshot) {
        // toString gives an integer key in decimal form, so the integer 550 and the text "550" are
        // both picked up here.
        if (!isDecimalInteger(oldKey.toString())) continue;
        const QVariant value = box->get(oldKey);
        if (!isMap(value)) continue;
        try {
            const QString newKey = MediaItem::fromMap(value.toMap()).libraryKey();
            // An entry already under the new key wins over the old one. The put is on disk before
            // the remove below, so a crash between them leaves the item twice, not lost, and the
            // next start removes the old copy.
            if (!box->contains(newKey)) co_await box->put(newKey, value);
            co_await box->remove(oldKey);
        } catch (const std::exception &) {
            // the entry stays under its old key
        }
    }
}

QCoro::Task<> HiveStorageService::compactAll() {
    std::vector<QCoro::Task<>> running;
    const std::array<Box *, 5> boxes{m_favorites.get(), m_history.get(), m_settings.get(), m_playback.get(), m_homeFeed.get()};
    for (Box *box : boxes) {
        // compact is called for every open box before the first wait, so the boxes' writers work
        // side by side, and a failure in one does not stop the others.
        if (box) running.push_back(awaitFuture(box->compact()));
    }
    co_await awaitAll(std::move(running));
}

// ---------------------------------------------------------------------------------- settings values

qint64 HiveStorageService::getLastSyncTime() const {
    // Zero stands for a missing box, a missing entry and a value that is not an integer alike.
    return m_settings ? asInt(m_settings->get(key::lastSyncTime)).value_or(0) : 0;
}
QCoro::Task<> HiveStorageService::setLastSyncTime(qint64 time) {
    // Without a settings box the task completes at once and stores nothing, so completion alone
    // does not prove that the time was kept.
    if (m_settings) co_await m_settings->put(key::lastSyncTime, time);
}
qint64 HiveStorageService::getHistoryClearedBefore() const {
    return m_settings ? asInt(m_settings->get(key::historyClearedBefore)).value_or(0) : 0;
}
QCoro::Task<> HiveStorageService::setHistoryClearedBefore(qint64 time) {
    if (m_settings) co_await m_settings->put(key::historyClearedBefore, time);
}

// Reads a stored tombstone map into typed times. Elements that are not numbers are left out, and
// because the callers that change tombstones write back what they read here, those elements vanish
// with the next change.
QMap<QString, qint64> HiveStorageService::readTombstones(const QString &name) const {
    QMap<QString, qint64> out;
    if (!m_settings) return out;
    const QVariant stored = m_settings->get(name);
    if (!isMap(stored)) return out;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A time stored as a double is accepted and cut to a whole number, so 1500.9 becomes 1500.
        if (isNumberValue(it.value())) out.insert(it.key(), isIntegerValue(it.value()) ? it.value().toLongLong()
                                                                                       : qint64(it.value().toDouble()));
    }
    return out;
}
QMap<QString, qint64> HiveStorageService::getFavoriteTombstones() const { return readTombstones(key::favoriteTombstones); }
QMap<QString, qint64> HiveStorageService::getHistoryTombstones() const { return readTombstones(key::historyTombstones); }

QString HiveStorageService::getAuthServerUrl() const {
    if (m_settings) {
        // Any stored text wins over the configured address, even an empty one; the option is used
        // only when there is no text.
        if (auto url = asText(m_settings->get(key::authServerUrl))) return *url;
    }
    return m_options.authServerUrl;
}

std::optional<QString> HiveStorageService::getAuthToken() const {
    return m_settings ? asText(m_settings->get(key::authToken)) : std::nullopt;
}
QCoro::Task<> HiveStorageService::setAuthToken(std::optional<QString> token) {
    if (!m_settings) co_return;
    // Removal works on a plain box as well as on an encrypted one. A new token for a plain box is
    // dropped without an error, and getAuthToken keeps giving its former answer.
    if (!token) {
        co_await m_settings->remove(key::authToken);
    } else if (m_settings->isEncrypted()) {
        // A plain settings box never receives a token.
        co_await m_settings->put(key::authToken, *token);
    }
}

namespace {
// A null box, a missing entry and an entry of another type all give nothing, so callers need no
// check of their own.
std::optional<QVariantMap> mapOf(const Box *box, const QString &name) {
    if (!box) return std::nullopt;
    const QVariant v = box->get(name);
    return isMap(v) ? std::optional<QVariantMap>(v.toMap()) : std::nullopt;
}
// Name and value are taken by value because callers such as setAuthUser return the task at once,
// while the write is still running. The box is a plain pointer and has to outlive that task.
QCoro::Task<> putOrRemove(Box *box, QString name, std::optional<QVariant> value) {
    if (!box) co_return;
    if (value) {
        co_await box->put(name, *value);
    } else {
        co_await box->remove(name);
    }
}
// Keeps "no value" distinct from a null QVariant: putOrRemove deletes the entry for the first and
// would store a null for the second.
std::optional<QVariant> wrap(const std::optional<QVariantMap> &v) { return v ? std::optional<QVariant>(*v) : std::nullopt; }
} // namespace

std::optional<QVariantMap> HiveStorageService::getAuthUser() const { return mapOf(m_settings.get(), key::authUser); }
QCoro::Task<> HiveStorageService::setAuthUser(std::optional<QVariantMap> user) {
    return putOrRemove(m_settings.get(), key::authUser, wrap(user));
}
std::optional<QVariantMap> HiveStorageService::getAnilistViewer() const { return mapOf(m_settings.get(), key::anilistViewer); }
QCoro::Task<> HiveStorageService::setAnilistViewer(std::optional<QVariantMap> viewer) {
    return putOrRemove(m_settings.get(), key::anilistViewer, wrap(viewer));
}
std::optional<qint64> HiveStorageService::getAnilistUnlinkedAt() const {
    // Absence stays visible as an empty result here, unlike the link time below, where it reads as
    // 0.
    return m_settings ? asInt(m_settings->get(key::anilistUnlinkedAt)) : std::nullopt;
}
QCoro::Task<> HiveStorageService::setAnilistUnlinkedAt(std::optional<qint64> time) {
    return putOrRemove(m_settings.get(), key::anilistUnlinkedAt, time ? std::optional<QVariant>(*time) : std::nullopt);
}
qint64 HiveStorageService::getAnilistLinkUpdatedAt() const {
    return m_settings ? asInt(m_settings->get(key::anilistLinkUpdatedAt)).value_or(0) : 0;
}
QCoro::Task<> HiveStorageService::setAnilistLinkUpdatedAt(qint64 time) {
    if (m_settings) co_await m_settings->put(key::anilistLinkUpdatedAt, time);
}
QList<QVariantMap> HiveStorageService::getAnilistScrobbleQueue() const {
    QList<QVariantMap> out;
    if (!m_settings) return out;
    const QVariant stored = m_settings->get(key::anilistScrobbleQueue);
    if (!isList(stored)) return out;
    for (const QVariant &element : stored.toList()) {
        // Elements that are not maps are skipped and the rest keep their stored order.
        if (isMap(element)) out.append(element.toMap());
    }
    return out;
}
QCoro::Task<> HiveStorageService::setAnilistScrobbleQueue(QList<QVariantMap> queue) {
    if (!m_settings) co_return;
    // An empty queue deletes the entry instead of storing an empty list; the getter returns an
    // empty queue either way.
    if (queue.isEmpty()) {
        co_await m_settings->remove(key::anilistScrobbleQueue);
        co_return;
    }
    QVariantList list;
    for (const auto &entry : queue) list.append(entry);
    co_await m_settings->put(key::anilistScrobbleQueue, list);
}

QCoro::Task<std::optional<QString>> HiveStorageService::readSecure(QString name) {
    // The limit covers this one operation, whereas settingsKey puts a read and a possible write
    // under a single limit.
    return limited(m_secure->read(std::move(name)));
}

QCoro::Task<> HiveStorageService::writeSecure(QString name, QString value) {
    return limited(m_secure->write(std::move(name), std::move(value)));
}

QCoro::Task<> HiveStorageService::removeSecure(QString name) { return limited(m_secure->remove(std::move(name))); }

// Looks in three places in turn: the secure store, the copy in the settings box, and the token
// held in memory for this run. An error, a missing entry or an empty text in the secure store
// moves on to the next place.
QCoro::Task<std::optional<QString>> HiveStorageService::getAnilistAccessToken() {
    try {
        auto reading = readSecure(anilistTokenEntry);
        const std::optional<QString> stored = co_await std::move(reading);
        if (stored && !stored->isEmpty()) co_return stored;
    } catch (const std::exception &) {
        // the settings-box mirror stands in
    }
    std::optional<QString> mirrored = m_settings ? asText(m_settings->get(key::anilistAccessToken)) : std::nullopt;
    if (!mirrored) mirrored = m_runAnilistToken;
    co_return mirrored;
}

QCoro::Task<> HiveStorageService::setAnilistAccessToken(std::optional<QString> token) {
    // Set only after the store has confirmed the change. It decides below whether the token has to
    // be held in memory.
    bool secured = false;
    try {
        if (token) {
            auto writing = writeSecure(anilistTokenEntry, *token);
            co_await std::move(writing);
        } else {
            auto removing = removeSecure(anilistTokenEntry);
            co_await std::move(removing);
        }
        secured = true;
    } catch (const std::exception &) {
        // the secure store is optional here; the mirror below still records the change
    }
    // Kept neither in the keyring nor in an encrypted mirror: held in memory for the run, never in the clear.
    m_runAnilistToken = token && !secured && !isSettingsBoxEncrypted() ? token : std::nullopt;
    if (!m_settings) co_return;
    if (!token) {
        co_await m_settings->remove(key::anilistAccessToken);
    } else if (m_settings->isEncrypted()) {
        // The copy is written even when the secure store took the token, so that
        // getAnilistAccessToken has something to fall back on when a later read of the store
        // fails.
        co_await m_settings->put(key::anilistAccessToken, *token);
    }
}

std::optional<QVariantMap> HiveStorageService::readHomeFeedCache() const { return mapOf(m_homeFeed.get(), key::homeFeedLatest); }
QCoro::Task<> HiveStorageService::writeHomeFeedCache(QVariantMap map) {
    // Each write replaces the cached map as a whole; the catalogue cache below is a separate entry
    // in the same box.
    if (m_homeFeed) co_await m_homeFeed->put(key::homeFeedLatest, map);
}
std::optional<QVariantMap> HiveStorageService::readAsianCatalogCache() const { return mapOf(m_homeFeed.get(), key::asianCatalog); }
QCoro::Task<> HiveStorageService::writeAsianCatalogCache(QVariantMap map) {
    if (m_homeFeed) co_await m_homeFeed->put(key::asianCatalog, map);
}

// ---------------------------------------------------------------------------------- settings record

AppSettings HiveStorageService::getSettings() const {
    // Starts from the defaults of AppSettings and passes each field's present value as its own
    // fallback. An entry that is missing or of the wrong type therefore leaves its default in
    // place, and without a settings box all defaults are returned.
    AppSettings s;
    if (!m_settings) return s;
    const Box &box = *m_settings;
    auto flag = [&](const QString &name, bool fallback) { return asBool(box.get(name)).value_or(fallback); };
    s.aniSkipEnabled = flag(setting::aniSkip, s.aniSkipEnabled);
    s.introDbEnabled = flag(setting::introDb, s.introDbEnabled);
    s.autoNextEnabled = flag(setting::autoNext, s.autoNextEnabled);
    s.subtitlesEnabled = flag(setting::subtitles, s.subtitlesEnabled);
    s.isDarkMode = flag(setting::darkMode, s.isDarkMode);
    s.localeCode = asText(box.get(setting::localeCode)).value_or(s.localeCode);
    // This text, the server and the skipped version have no default: a missing entry is a valid
    // state and is kept as null.
    s.preferredSubtitleLanguage = asText(box.get(setting::subtitleLanguage));
    s.preferredVidaruServer = asText(box.get(setting::vidaruServer));
    s.autoCheckUpdates = flag(setting::autoCheckUpdates, s.autoCheckUpdates);
    s.skippedUpdateVersion = asText(box.get(setting::skippedUpdate));
    // A missing or wrongly typed entry reaches the helper as an empty optional, so the helper
    // decides the fallback, not this method. The scope, speed, theme and layout below work the
    // same way.
    s.preferredResolution = normalizePreferredResolution(asInt(box.get(setting::resolution)));
    s.autoSelectFastestStream = flag(setting::fastestStream, s.autoSelectFastestStream);
    s.preferredAnimeAudio = asText(box.get(setting::animeAudio)).value_or(s.preferredAnimeAudio);
    s.searchScope = searchScopeFromStorage(asText(box.get(setting::searchScope)));
    s.streamSelectionSpeed = streamSelectionSpeedFromStorage(asText(box.get(setting::selectionSpeed)));
    s.uiTheme = uiThemeFromStorage(asText(box.get(setting::uiTheme)));
    s.navLayoutMode = navLayoutModeFromStorage(asText(box.get(setting::navLayout)));
    s.hasSeenThemePrompt = flag(setting::themePrompt, s.hasSeenThemePrompt);
    s.anilistAutoScrobble = flag(setting::anilistScrobble, s.anilistAutoScrobble);
    return s;
}

namespace {
// The three nullable texts: put when set, deleted when null.
std::vector<std::pair<QString, std::optional<QString>>> nullableSettings(const AppSettings &s) {
    // Both halves of a save use this list: settingsEntries takes the texts that are set and
    // saveSettings removes the others. A further nullable text added here is covered by both, and
    // then needs reading in getSettings.
    return {{setting::skippedUpdate, s.skippedUpdateVersion},
            {setting::subtitleLanguage, s.preferredSubtitleLanguage},
            {setting::vidaruServer, s.preferredVidaruServer}};
}

// Every value saveSettings puts in one write. (Built outside the coroutine: GCC 12 cannot keep an
// initializer list's array in a coroutine frame.)
std::vector<std::pair<BoxKey, QVariant>> settingsEntries(const AppSettings &s) {
    // The scope, speed, theme and layout are stored through storageName, and getSettings reads
    // them back as texts through the matching FromStorage functions.
    std::vector<std::pair<BoxKey, QVariant>> entries{
        {setting::aniSkip, s.aniSkipEnabled},
        {setting::introDb, s.introDbEnabled},
        {setting::autoNext, s.autoNextEnabled},
        {setting::subtitles, s.subtitlesEnabled},
        {setting::darkMode, s.isDarkMode},
        {setting::localeCode, s.localeCode},
        {setting::autoCheckUpdates, s.autoCheckUpdates},
        {setting::resolution, qint64(s.preferredResolution)},
        {setting::fastestStream, s.autoSelectFastestStream},
        {setting::animeAudio, s.preferredAnimeAudio},
        {setting::searchScope, storageName(s.searchScope)},
        {setting::selectionSpeed, storageName(s.streamSelectionSpeed)},
        {setting::uiTheme, storageName(s.uiTheme)},
        {setting::navLayout, storageName(s.navLayoutMode)},
        {setting::themePrompt, s.hasSeenThemePrompt},
        {setting::anilistScrobble, s.anilistAutoScrobble},
    };
    // Texts that are null are left out here, not stored as null; saveSettings deletes their
    // entries.
    for (const auto &[name, value] : nullableSettings(s)) {
        if (value) entries.emplace_back(name, *value);
    }
    return entries;
}
} // namespace

QCoro::Task<> HiveStorageService::saveSettings(AppSettings s) {
    if (skipWrite(m_settings.get(), "saveSettings")) co_return;
    Box &box = *m_settings;
    const auto entries = settingsEntries(s);
    const auto nullable = nullableSettings(s);
    QList<BoxKey> cleared;
    for (const auto &[name, value] : nullable) {
        if (!value) cleared.append(BoxKey(name));
    }
    // Both changes are made before the first wait: a save that starts while this one is still being
    // written must find it complete, or this one's removals would undo what the later save put.
    QFuture<void> put = box.putAll(entries);
    // The removals are a second write, issued after the put. A crash between the two can leave new
    // values on disk beside a text that was due to be deleted. The empty future stands for
    // "nothing to remove" and is not awaited.
    QFuture<void> removed = cleared.isEmpty() ? QFuture<void>() : box.removeAll(cleared);
    // If this write fails, the exception leaves the method at once. The removals have already been
    // issued and their result is then not looked at.
    co_await put;
    if (!cleared.isEmpty()) co_await removed;
}

// ------------------------------------------------------------------------------ favourites, history

QCoro::Task<> HiveStorageService::toggleFavorite(MediaItem item) {
    // Only the favourites box is required. Without a settings box the tombstone steps just log,
    // and the favourite itself is still added or removed.
    if (skipWrite(m_favorites.get(), "toggleFavorite")) co_return;
    const QString libraryKey = item.libraryKey();
    const qint64 now = m_clock.nowMs();
    if (m_favorites->contains(libraryKey)) {
        // The tombstone first: a crash between the two writes must not leave a removal that sync can
        // neither see nor push (the next pull would bring the favourite back).
        co_await recordFavoriteTombstone(libraryKey, now);
        co_await m_favorites->remove(libraryKey);
    } else {
        QVariantMap entry = item.toMap();
        entry.insert(key::updatedAt, now);
        // The favourite is on disk before its tombstone goes, so a crash between the two writes
        // leaves both rather than neither.
        co_await m_favorites->put(libraryKey, entry);
        co_await removeFavoriteTombstone(libraryKey);
    }
}

QList<MediaItem> HiveStorageService::getFavorites() const {
    QList<MediaItem> out;
    if (!m_favorites) return out;
    for (const auto &[k, value] : m_favorites->entries()) {
        if (!isMap(value)) continue;
        try {
            out.append(MediaItem::fromMap(value.toMap()));
        } catch (const ModelError &) {
            // unreadable entries are skipped, never removed
        }
    }
    // The box iterates in ascending key order, so the result runs in descending key order, not by
    // time: keys 5, "a", "b" come out as "b", "a", 5.
    std::reverse(out.begin(), out.end());
    return out;
}

QCoro::Task<> HiveStorageService::recordFavoriteTombstone(QString libraryKey, qint64 time) {
    if (skipWrite(m_settings.get(), "recordFavoriteTombstone")) co_return;
    // Expired tombstones are dropped whenever a new one is recorded. With a lifetime of 100 and a
    // clock at 1000, a time of 900 stays and 899 goes.
    const qint64 oldest = m_clock.nowMs() - favoriteTombstoneLifetimeMs;
    QVariantMap tombstones;
    const auto current = getFavoriteTombstones();
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (it.value() >= oldest) tombstones.insert(it.key(), it.value());
    }
    // Inserted after the filter, so the new tombstone is stored whatever its time, and it replaces
    // an earlier one for the same key.
    tombstones.insert(libraryKey, time);
    co_await m_settings->put(key::favoriteTombstones, tombstones);
}

namespace {
// Writes the map back without one key. It works on the copy its caller read, and writes nothing
// when the key is not there, which spares a disk write for each item that never had a tombstone.
QCoro::Task<> removeTombstone(Box *settings, QMap<QString, qint64> current, QString name, QString libraryKey) {
    if (!current.contains(libraryKey)) co_return;
    QVariantMap tombstones;
    for (auto it = current.begin(); it != current.end(); ++it) {
        if (it.key() != libraryKey) tombstones.insert(it.key(), it.value());
    }
    co_await settings->put(name, tombstones);
}
} // namespace

QCoro::Task<> HiveStorageService::removeFavoriteTombstone(QString libraryKey) {
    // This function is not a coroutine itself, so it needs a task to return; the empty lambda
    // supplies one that is already finished.
    if (skipWrite(m_settings.get(), "removeFavoriteTombstone")) return []() -> QCoro::Task<> { co_return; }();
    return removeTombstone(m_settings.get(), getFavoriteTombstones(), key::favoriteTombstones, libraryKey);
}

QCoro::Task<> HiveStorageService::removeHistoryTombstone(QString libraryKey) {
    if (skipWrite(m_settings.get(), "removeHistoryTombstone")) return []() -> QCoro::Task<> { co_return; }();
    return removeTombstone(m_settings.get(), getHistoryTombstones(), key::historyTombstones, libraryKey);
}

namespace {
// Gives 0 for an entry without a readable time, which ranks it as the oldest: recordWatchHistory
// trims it first and getHistory lists it last.
qint64 watchedAtOf(const QVariant &value) {
    if (!isMap(value)) return 0;
    return asInt(value.toMap().value(key::watchedAt)).value_or(0);
}
} // namespace

QCoro::Task<> HiveStorageService::recordWatchHistory(MediaItem item) {
    if (skipWrite(m_history.get(), "recordWatchHistory")) co_return;
    const QString libraryKey = item.libraryKey();
    const qint64 now = m_clock.nowMs();
    QVariantMap entry = item.toMap();
    entry.insert(key::watchedAt, now);
    entry.insert(key::updatedAt, now);
    co_await m_history->remove(libraryKey);
    co_await m_history->put(libraryKey, entry);
    // The item is in the history again, so a tombstone from an earlier removal must not remain.
    // This runs after the entry is on disk, in the same order as in toggleFavorite.
    co_await removeHistoryTombstone(libraryKey);
    if (m_history->size() > historyLimit) {
        std::vector<std::pair<qint64, BoxKey>> byAge;
        // The keys are copied with their times, so the removals below do not disturb a map that is
        // being walked.
        for (const auto &[k, value] : m_history->entries()) byAge.emplace_back(watchedAtOf(value), k);
        // Oldest first; entries with equal times keep key order, so the lower key is removed
        // first.
        std::stable_sort(byAge.begin(), byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // With a limit of 100 and 102 entries the two oldest go. Trimmed entries get no tombstone.
        const std::size_t excess = byAge.size() - historyLimit;
        for (std::size_t i = 0; i < excess; ++i) co_await m_history->remove(byAge[i].second);
    }
}

QList<MediaItem> HiveStorageService::getHistory() const {
    QList<MediaItem> out;
    if (!m_history) return out;
    std::vector<std::pair<qint64, QVariantMap>> entries;
    for (const auto &[k, value] : m_history->entries()) {
        if (isMap(value)) entries.emplace_back(watchedAtOf(value), value.toMap());
    }
    // Newest first; entries with the same time stay in key order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[at, map] : entries) {
        // An entry that cannot be read is left out of the result and stays in the box, as in
        // getFavorites.
        try {
            out.append(MediaItem::fromMap(map));
        } catch (const ModelError &) {
        }
    }
    return out;
}

QCoro::Task<> HiveStorageService::clearHistory() {
    if (skipWrite(m_history.get(), "clearHistory")) co_return;
    co_await m_history->clear();
    // This empties the whole playback box: besides positions and series progress, the preferred
    // stream sources and recorded failures go too.
    if (m_playback) co_await m_playback->clear();
    // One time covers everything cleared, in place of a tombstone per entry. It is recorded after
    // both boxes have been cleared on disk, so a failure above leaves it unchanged.
    co_await setHistoryClearedBefore(m_clock.nowMs());
}

QCoro::Task<> HiveStorageService::recordRecentIptvChannel(IptvChannel channel) {
    if (skipWrite(m_settings.get(), "recordRecentIptvChannel")) co_return;
    // A channel without a stream URL is not recorded; the getter would drop it anyway, and the URL
    // is what identifies a channel below.
    if (channel.streamUrl.isEmpty()) co_return;
    // The new channel goes first and an older entry with the same URL is dropped. With a limit of
    // 3 and A, B, C stored, recording B gives B, A, C, and recording D gives D, A, B.
    QVariantList list;
    list.append(channel.toJson());
    for (const IptvChannel &recent : getRecentIptvChannels()) {
        if (list.size() >= recentChannelsLimit) break;
        if (recent.streamUrl != channel.streamUrl) list.append(recent.toJson());
    }
    co_await m_settings->put(key::recentIptvChannels, list);
}

QList<IptvChannel> HiveStorageService::getRecentIptvChannels() const {
    QList<IptvChannel> out;
    if (!m_settings) return out;
    const QVariant stored = m_settings->get(key::recentIptvChannels);
    if (!isList(stored)) return out;
    for (const QVariant &element : stored.toList()) {
        // The limit counts accepted channels, so unusable elements in the stored list take up no
        // place.
        if (out.size() >= recentChannelsLimit) break;
        if (!isMap(element)) continue;
        IptvChannel channel = IptvChannel::fromJson(element.toMap());
        if (!channel.streamUrl.isEmpty()) out.append(std::move(channel));
    }
    return out;
}

// --------------------------------------------------------------------------------- playback memory

namespace {
// Stored records, built outside the coroutines (see settingsEntries).
QVariantMap positionRecord(qint64 positionMs, qint64 durationMs, qint64 now) {
    // These field names are read back by getSavedPositionMs and getSavedDurationMs. The time field
    // is spelled differently from key::updatedAt, which belongs to library entries.
    return {{QStringLiteral("positionMs"), positionMs}, {QStringLiteral("durationMs"), durationMs}, {QStringLiteral("updatedAt"), now}};
}
QVariantMap progressRecord(const SeriesProgress &p, qint64 now) {
    // The names must match those in getSeriesProgress: a field under another name would read as
    // its default there instead of failing.
    return {{QStringLiteral("seasonNumber"), qint64(p.seasonNumber)}, {QStringLiteral("episodeNumber"), qint64(p.episodeNumber)},
            {QStringLiteral("episodeIndex"), qint64(p.episodeIndex)}, {QStringLiteral("positionMs"), p.positionMs},
            {QStringLiteral("durationMs"), p.durationMs},     {QStringLiteral("updatedAt"), now}};
}
QVariantMap preferenceRecord(const QString &sourceId, qint64 now) {
    // getPreferredStreamSource works out the preference's age from updatedAtMs and ignores a
    // record without it.
    return {{QStringLiteral("sourceId"), sourceId}, {QStringLiteral("updatedAtMs"), now}};
}
} // namespace

QString HiveStorageService::playbackPositionKey(const QString &mediaType, qint64 mediaId, std::optional<int> seasonNumber,
                                                std::optional<int> episodeNumber) {
    const QString id = QString::number(mediaId);
    if (mediaType == QLatin1String("tv")) {
        // Show 42 with season 2 and episode 5 gives "pos_tv_42_s2e5"; a missing number counts as
        // 1, so without both it is "pos_tv_42_s1e1".
        return QStringLiteral("pos_tv_%1_s%2e%3").arg(id).arg(seasonNumber.value_or(1)).arg(episodeNumber.value_or(1));
    }
    // Both type names share one key, so a position saved under one is found under the other. The
    // season plays no part here.
    if (mediaType == QLatin1String("anime") || mediaType == QLatin1String("anilist")) {
        return QStringLiteral("pos_anime_%1_ep%2").arg(id).arg(episodeNumber.value_or(1));
    }
    // Every other type lands here, so media of different types with the same id share one
    // position.
    return QStringLiteral("pos_movie_") + id;
}

QString HiveStorageService::seriesProgressKey(const QString &mediaType, qint64 mediaId) {
    // The type goes in unchanged, so "anime" and "anilist" give different keys here, unlike in
    // playbackPositionKey. savedWatchFraction therefore converts the type before it looks up
    // progress.
    return QStringLiteral("series_") + mediaType + QLatin1Char('_') + QString::number(mediaId);
}

bool HiveStorageService::isFinishedPosition(qint64 positionMs, qint64 durationMs) {
    // Finished means the last 10 seconds or the last 5 percent, whichever starts earlier. At
    // 100000 ms that is 90000, by the seconds; at 1200000 ms it is 1140000, by the percentage. A
    // length of 10 seconds or less, or an unknown one given as 0, never counts as finished.
    return durationMs > 10000 && (positionMs >= durationMs - 10000 || double(positionMs) >= 0.95 * double(durationMs));
}

QCoro::Task<> HiveStorageService::savePlaybackPosition(QString mediaType, qint64 mediaId, qint64 positionMs,
                                                       qint64 durationMs, std::optional<int> seasonNumber,
                                                       std::optional<int> episodeNumber) {
    if (skipWrite(m_playback.get(), "savePlaybackPosition")) co_return;
    const QString key = playbackPositionKey(mediaType, mediaId, seasonNumber, episodeNumber);
    // A position at the very start or in the finished range deletes the record, so the next
    // playback begins from the start.
    if (positionMs < 1 || isFinishedPosition(positionMs, durationMs)) {
        co_await m_playback->remove(key);
        co_return;
    }
    co_await m_playback->put(key, positionRecord(positionMs, durationMs, m_clock.nowMs()));
}

qint64 HiveStorageService::getSavedPositionMs(qint64 mediaId, const QString &mediaType, std::optional<int> seasonNumber,
                                              std::optional<int> episodeNumber) const {
    if (!m_playback) return 0;
    const QVariant stored = m_playback->get(playbackPositionKey(mediaType, mediaId, seasonNumber, episodeNumber));
    if (!isMap(stored)) return 0;
    const QVariantMap record = stored.toMap();
    const QVariant position = record.value(QStringLiteral("positionMs"));
    const QVariant duration = record.value(QStringLiteral("durationMs"));
    // A missing field is accepted, but a field of the wrong type makes the whole record count as
    // absent.
    if ((!isMissing(position) && !isIntegerValue(position)) || (!isMissing(duration) && !isIntegerValue(duration))) return 0;
    // A missing field converts to 0. With a duration of 0 the position cannot count as finished
    // and is returned as it is.
    const qint64 positionMs = position.toLongLong();
    const qint64 durationMs = duration.toLongLong();
    return isFinishedPosition(positionMs, durationMs) ? 0 : positionMs;
}

qint64 HiveStorageService::getSavedDurationMs(qint64 mediaId) const {
    if (!m_playback) return 0;
    // Only the movie form of the key is looked up, so lengths saved for tv or anime episodes are
    // not found here.
    const QVariant stored = m_playback->get(playbackPositionKey(QStringLiteral("movie"), mediaId));
    if (!isMap(stored)) return 0;
    return asInt(stored.toMap().value(QStringLiteral("durationMs"))).value_or(0);
}

QCoro::Task<> HiveStorageService::saveSeriesProgress(QString mediaType, qint64 mediaId, SeriesProgress p) {
    if (skipWrite(m_playback.get(), "saveSeriesProgress")) co_return;
    // The former record is replaced whole. A finished episode is stored like any other, unlike in
    // savePlaybackPosition.
    co_await m_playback->put(seriesProgressKey(mediaType, mediaId), progressRecord(p, m_clock.nowMs()));
}

std::optional<SeriesProgress> HiveStorageService::getSeriesProgress(const QString &mediaType, qint64 mediaId) const {
    if (!m_playback) return std::nullopt;
    const QVariant stored = m_playback->get(seriesProgressKey(mediaType, mediaId));
    if (!isMap(stored)) return std::nullopt;
    try {
        const QVariantMap map = stored.toMap();
        // A ModelError from the reader makes the whole record count as absent, so callers never
        // get half-read progress.
        FieldReader r(map, "SeriesProgress");
        r.expectIntOrMissing(QStringLiteral("updatedAt"));
        SeriesProgress p;
        // Missing season and episode numbers read as 1, the same defaults playbackPositionKey
        // uses, while the index starts at 0.
        p.seasonNumber = r.int32Or(QStringLiteral("seasonNumber"), 1);
        p.episodeNumber = r.int32Or(QStringLiteral("episodeNumber"), 1);
        p.episodeIndex = r.int32Or(QStringLiteral("episodeIndex"), 0);
        p.positionMs = r.intOr(QStringLiteral("positionMs"), 0);
        p.durationMs = r.intOr(QStringLiteral("durationMs"), 0);
        return p;
    } catch (const ModelError &) {
        return std::nullopt;
    }
}

namespace {
// The entries of a stored map whose values are maps (for preferences) or lists (for failures).
QVariantMap entriesOfType(const Box &box, const QString &name, bool lists) {
    // Entries of the other type are left out. Callers that change the result and store it again
    // thereby drop them from the box as well.
    QVariantMap out;
    const QVariant stored = box.get(name);
    if (!isMap(stored)) return out;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (lists ? isList(it.value()) : isMap(it.value())) out.insert(it.key(), it.value());
    }
    return out;
}
} // namespace

QCoro::Task<> HiveStorageService::setPreferredStreamSource(QString key, QString sourceId) {
    if (!m_playback || sourceId.isEmpty()) co_return;
    // The name before "::" is looked up among namespaces and types only, so key::preferences means
    // the constant although the parameter is called key too.
    QVariantMap preferences = entriesOfType(*m_playback, key::preferences, false);
    preferences.insert(key, preferenceRecord(sourceId, m_clock.nowMs()));
    // There is no wait between reading the map and this put, and a put changes memory at once, so
    // a later call builds on this change instead of overwriting it.
    co_await m_playback->put(key::preferences, preferences);
}

std::optional<QString> HiveStorageService::getPreferredStreamSource(const QString &key) const {
    if (!m_playback) return std::nullopt;
    const QVariant stored = m_playback->get(key::preferences);
    if (!isMap(stored)) return std::nullopt;
    const QVariant entry = stored.toMap().value(key);
    if (!isMap(entry)) return std::nullopt;
    const QVariantMap preference = entry.toMap();
    const auto sourceId = asText(preference.value(QStringLiteral("sourceId")));
    const auto at = asInt(preference.value(QStringLiteral("updatedAtMs")));
    if (!sourceId || sourceId->isEmpty() || !at) return std::nullopt;
    const qint64 age = m_clock.nowMs() - *at;
    // A negative age means the record lies in the future, for instance after the clock was set
    // back, and is not used. An age equal to the lifetime has expired. Expired records stay stored
    // until they are overwritten or cleared.
    if (age < 0 || age >= preferenceLifetimeMs) return std::nullopt;
    return sourceId;
}

QCoro::Task<> HiveStorageService::clearPreferredStreamSource(QString key) {
    if (!m_playback) co_return;
    QVariantMap preferences = entriesOfType(*m_playback, key::preferences, false);
    // Nothing is written when the key had no preference.
    if (preferences.remove(key) == 0) co_return;
    co_await m_playback->put(key::preferences, preferences);
}

QCoro::Task<> HiveStorageService::recordStreamSourceFailure(QString key, std::optional<qint64> now) {
    if (!m_playback || key.isEmpty()) co_return;
    // A caller can supply the time of the failure, and the window below is then measured from that
    // time instead of the clock.
    const qint64 t = now.value_or(m_clock.nowMs());
    QVariantMap failures;
    const QVariantMap lists = entriesOfType(*m_playback, key::failures, true);
    // The map is stored as a whole, so the other keys' lists are carried over, without elements
    // that are not integers. Their old times stay; only the list for this key is trimmed to the
    // window.
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        QVariantList times;
        for (const QVariant &time : it.value().toList()) {
            if (isIntegerValue(time)) times.append(time.toLongLong());
        }
        failures.insert(it.key(), times);
    }
    QVariantList recent;
    for (const QVariant &time : failures.value(key).toList()) {
        // The comparison is strict: with a window of 100 and t = 1000, a failure at 900 is dropped
        // and one at 901 kept.
        if (time.toLongLong() > t - failureWindowMs) recent.append(time);
    }
    recent.append(t);
    failures.insert(key, recent);
    co_await m_playback->put(key::failures, failures);
}

int HiveStorageService::streamSourceFailures(const QString &key) const {
    if (!m_playback) return 0;
    const QVariant stored = m_playback->get(key::failures);
    if (!isMap(stored)) return 0;
    const QVariant times = stored.toMap().value(key);
    if (!isList(times)) return 0;
    // The window is applied again from the present time, because the stored list is trimmed only
    // when another failure is recorded.
    const qint64 since = m_clock.nowMs() - failureWindowMs;
    int count = 0;
    for (const QVariant &time : times.toList()) {
        // The stored list is read directly here, without the filtering done when recording, so
        // each element's type is checked.
        if (isIntegerValue(time) && time.toLongLong() > since) ++count;
    }
    return count;
}

std::optional<double> savedWatchFraction(const MediaItem &item, const HiveStorageService &storage) {
    // A started item shows at least 5 percent, so 0.01 becomes 0.05, and a position past the end
    // is held at 1.
    auto clamp = [](double fraction) { return std::clamp(fraction, 0.05, 1.0); };
    if (item.mediaType == QLatin1String("movie") || item.mediaType == QLatin1String("asian_drama")) {
        // Both types use the movie key. A finished item comes back as position 0 and so has no
        // fraction.
        const qint64 position = storage.getSavedPositionMs(item.id, QStringLiteral("movie"));
        if (position <= 0) return std::nullopt;
        qint64 duration = storage.getSavedDurationMs(item.id);
        // Without a saved length the runtime, taken as minutes, stands in: 90 gives 5400000 ms, so
        // a position of 1350000 yields 0.25. If neither is known there is no fraction.
        if (duration < 1) duration = item.runtime && *item.runtime >= 1 ? qint64(*item.runtime) * 60000 : 0;
        if (duration <= 0) return std::nullopt;
        return clamp(double(position) / double(duration));
    }
    const QString type = item.mediaType == QLatin1String("anilist") ? QStringLiteral("anime") : item.mediaType;
    const auto progress = storage.getSeriesProgress(type, item.id);
    // Unlike the movie branch, this one does not apply the finished rule, so an episode watched to
    // the end gives 1 rather than nothing.
    if (!progress || progress->durationMs <= 0 || progress->positionMs <= 0) return std::nullopt;
    return clamp(double(progress->positionMs) / double(progress->durationMs));
}

} // namespace tavro::app
