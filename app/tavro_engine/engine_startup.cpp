/*
 * Brings the engine up from the application's built-in assets and turns a failure into a logged
 * warning and a null client. initTavroEngine picks the support folder and the asset source, has
 * materializeBundledAssets bring the catalogue on disk up to date, creates the cache folder and
 * then starts the engine on both folders. The file helpers report trouble by throwing
 * std::runtime_error, so a failed step skips the later ones and ends in the handlers of
 * initTavroEngine.
 */
#include "tavro_engine/engine_startup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace tavro::app {

namespace {

const QString kResourceRoot = QStringLiteral(":/");

void makePath(const QString &path) {
    if (!QDir().mkpath(path)) throw std::runtime_error("cannot create folder " + path.toStdString());
}

// A file that cannot be opened gives nullopt and an empty file gives empty bytes, so the caller
// can tell the two apart.
std::optional<QByteArray> readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // Writes are buffered, so a full disk may show up only at the flush; checking it keeps a short
    // file from passing as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
}

} // namespace

std::optional<QByteArray> ResourceAssetBundle::load(const QString &key) const { return readFile(kResourceRoot + key); }

QStringList ResourceAssetBundle::keys() const {
    QStringList keys;
    // The walk yields paths such as ":/assets/a/b.json"; cutting the two characters of the root
    // leaves "assets/a/b.json", a key that load() accepts again.
    QDirIterator it(kResourceRoot + QStringLiteral("assets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) keys.append(it.next().mid(kResourceRoot.size()));
    keys.sort();
    return keys;
}

QString materializeBundledAssets(const QString &supportDir, const AssetBundle &assets) {
    const QString bundledDir = supportDir + QStringLiteral("/tavro_engine/bundled");
    makePath(bundledDir);
    const auto manifest = assets.load(QString::fromLatin1(kBundledManifestAsset));
    // Past this check the manifest holds a value, so a missing copy on disk, read as nullopt,
    // cannot compare equal and leads to a full copy.
    if (!manifest) throw std::runtime_error(std::string("missing built-in asset ") + kBundledManifestAsset);
    // Only the vod manifest decides: it changes with every catalogue the application ships.
    if (readFile(bundledDir + QStringLiteral("/vod/manifest.json")) == manifest) return bundledDir;

    // The vod manifest decides whether to copy, so it is written last: a copy cut short (a crash, a full
    // disk) leaves the old manifest or none, and the next start copies everything again.
    const QString prefix = QString::fromLatin1(kResolverAssetPrefix);
    const QString manifestKey = QString::fromLatin1(kBundledManifestAsset);
    for (const QString &key : assets.keys()) {
        if (!key.startsWith(prefix) || key == manifestKey) continue;
        // The key "assets/resolvers/v3/vod/a.json" loses its prefix and lands in "vod/a.json"
        // under the bundled folder.
        const QString target = bundledDir + QLatin1Char('/') + key.mid(prefix.size());
        makePath(QFileInfo(target).absolutePath());
        const auto bytes = assets.load(key);
        if (!bytes) throw std::runtime_error("cannot read built-in asset " + key.toStdString());
        writeFile(target, *bytes);
    }
    const QString manifestTarget = bundledDir + QLatin1Char('/') + manifestKey.mid(prefix.size());
    makePath(QFileInfo(manifestTarget).absolutePath());
    writeFile(manifestTarget, *manifest);
    return bundledDir;
}

std::shared_ptr<TavroEngineClient> initTavroEngine(const Logger &log, const EngineStartupSettings &settings) {
    try {
        QString supportDir = settings.supportDir;
        if (supportDir.isEmpty()) supportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The platform may have no such location and then returns an empty string; going on would
        // build paths from the file system root.
        if (supportDir.isEmpty()) throw std::runtime_error("no application-support folder");
        const auto assets = settings.assets ? settings.assets : std::make_shared<ResourceAssetBundle>();
        const QString bundledDir = materializeBundledAssets(supportDir, *assets);
        const QString cacheDir = supportDir + QStringLiteral("/tavro_engine/cache");
        makePath(cacheDir);
        auto engine = TavroEngine::init(bundledDir, cacheDir, settings.engine);
        return std::make_shared<TavroEngineClientAdapter>(std::move(engine));
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("[tavro_engine] init failed, engine-backed paths unavailable: ") +
                    QString::fromUtf8(error.what()));
    } catch (...) {
        log.warning(QStringLiteral("[tavro_engine] init failed, engine-backed paths unavailable: unknown error"));
    }
    return nullptr;
}

} // namespace tavro::app
