/*
 * Reads the update manifest's JSON into typed values and decides on versions and file names.
 * UpdateManifest::fromJson reads its own members through the optional readers and hands each
 * platform object to UpdatePlatformInfo::fromJson. A member of the wrong type throws
 * ManifestFormatError out of both levels, so a caller gets a whole manifest or none. The version
 * and file name functions share no state with the parsing and depend on their arguments alone.
 */
#include "core/update/update_manifest.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace tavro::app {

namespace {

ManifestFormatError wrongType(const QString &key, const char *expected) {
    return ManifestFormatError(QStringLiteral("Invalid version manifest: \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

// Absent and null both give nullopt, while an empty string is a value of its own and comes back as
// present.
std::optional<QString> optionalText(const QJsonObject &json, const QString &key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw wrongType(key, "a string");
    return value.toString();
}

// A JSON number truncated towards zero. Numbers beyond what a 64-bit count holds are refused rather than
// wrapped into a wrong value.
std::optional<qint64> optionalInteger(const QJsonObject &json, const QString &key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) throw wrongType(key, "a number");
    const double number = std::trunc(value.toDouble());
    // The limit lies just below 2^53 (about 9.007e15), so a double holds each integer in this
    // range exactly and the cast cannot overflow. Infinity passes through trunc unchanged and is
    // caught here.
    if (!std::isfinite(number) || number < -9.0e15 || number > 9.0e15) throw wrongType(key, "an integer in range");
    return qint64(number);
}

// The value of one version part: its integer, or 0 when the whole part is not one.
qint64 versionPart(const QString &part) {
    // An empty part and one too large for 64 bits also end as 0, so "1..2" reads as 1, 0, 2.
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    return ok ? value : 0;
}

// Returns at least three entries, which compareSemVer relies on when it indexes 0 to 2. For
// example "v1.4+build.7" becomes "1.4", then 1, 4, and is padded to 1, 4, 0.
QList<qint64> versionParts(QString version) {
    if (version.startsWith(QLatin1Char('v'))) version.remove(0, 1);
    // The metadata must go before the split, because it may hold dots that would otherwise make
    // parts of their own.
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    if (plus >= 0) version.truncate(plus);
    QList<qint64> parts;
    for (const QString &part : version.split(QLatin1Char('.'))) parts.append(versionPart(part));
    while (parts.size() < 3) parts.append(0);
    return parts;
}

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

} // namespace

// Missing members do not fail: the plain ones become empty or 0, so callers have to check them
// before use. The two optional links stay nullopt, which lets toJson leave them out again.
UpdatePlatformInfo UpdatePlatformInfo::fromJson(const QJsonObject &json) {
    UpdatePlatformInfo info;
    info.url = optionalText(json, QStringLiteral("url")).value_or(QString());
    info.sha256 = optionalText(json, QStringLiteral("sha256")).value_or(QString());
    info.size = optionalInteger(json, QStringLiteral("size")).value_or(0);
    info.filename = optionalText(json, QStringLiteral("filename")).value_or(QString());
    info.dmgUrl = optionalText(json, QStringLiteral("dmgUrl"));
    info.zipUrl = optionalText(json, QStringLiteral("zipUrl"));
    return info;
}

QJsonObject UpdatePlatformInfo::toJson() const {
    QJsonObject json{{QStringLiteral("url"), url},
                     {QStringLiteral("sha256"), sha256},
                     {QStringLiteral("size"), double(size)},
                     {QStringLiteral("filename"), filename}};
    if (dmgUrl) json.insert(QStringLiteral("dmgUrl"), *dmgUrl);
    if (zipUrl) json.insert(QStringLiteral("zipUrl"), *zipUrl);
    return json;
}

UpdateManifest UpdateManifest::fromJson(const QJsonObject &json) {
    UpdateManifest manifest;
    // Assigned only when present, so that the defaults of the struct ("0.0.0" and build 1) survive
    // a manifest without these members.
    if (auto version = optionalText(json, QStringLiteral("version"))) manifest.version = *version;
    if (auto build = optionalInteger(json, QStringLiteral("buildNumber"))) manifest.buildNumber = *build;
    manifest.changelog = optionalText(json, QStringLiteral("changelog")).value_or(QString());
    // Read for their type only.
    (void)optionalText(json, QStringLiteral("tag"));
    const QJsonValue platforms = json.value(QStringLiteral("platforms"));
    if (!platforms.isUndefined() && !platforms.isNull()) {
        if (!platforms.isObject()) throw wrongType(QStringLiteral("platforms"), "an object");
        const QJsonObject entries = platforms.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // An entry that is an object but has a wrongly typed member fails the whole manifest,
            // whichever platform it belongs to.
            if (it.value().isObject()) manifest.platforms.insert(it.key(), UpdatePlatformInfo::fromJson(it.value().toObject()));
        }
    }
    return manifest;
}

// Parts compare as numbers, not text: for 1.10.0 against 1.9.9 the second part decides, 10 > 9,
// and the result is 1.
int compareSemVer(const QString &a, const QString &b) {
    const QList<qint64> left = versionParts(a);
    const QList<qint64> right = versionParts(b);
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
    }
    return 0;
}

bool isNewerVersion(qint64 installedBuild, const QString &installedVersion, qint64 manifestBuild,
                    const QString &manifestVersion) {
    // The manifest goes in first, so a positive order means it is newer. The build number cannot
    // outweigh the version: with 2.0.0 build 5 installed, 1.9.0 build 50 gives -1 and is refused.
    const int order = compareSemVer(manifestVersion, installedVersion);
    if (order != 0) return order > 0;
    return manifestBuild > installedBuild;
}

bool isValidUpdateFilename(const QString &name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Two dots are refused anywhere in the name, so "app..deb" fails although it names no parent
    // folder.
    if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String(".."))) return false;
    for (const QChar c : name) {
        if (c == QChar(0) || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            return false;
    }
    return true;
}

// Nothing of the name but a plain extension reaches the result. The platform key is inserted
// unchanged, so it has to be fit for a file name already.
QString safeFallbackFilename(const QString &name, const QString &platformKey, qint64 nowMs) {
    QString extension;
    if (!name.isEmpty()) {
        QString segment = name;
        const qsizetype slash = std::max(segment.lastIndexOf(QLatin1Char('/')), segment.lastIndexOf(QLatin1Char('\\')));
        if (slash >= 0) segment = segment.mid(slash + 1);
        const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
        // A dot in first place marks a hidden file and one in last place has nothing after it;
        // neither gives an extension.
        if (dot > 0 && dot < segment.size() - 1) {
            const QString candidate = segment.mid(dot);
            // The lengths include the dot. "x/app-1.2.AppImage" yields ".AppImage", 9 characters,
            // and is kept; "app.tar.gz" yields just ".gz".
            const bool plain = candidate.size() >= 2 && candidate.size() <= 11 &&
                               std::all_of(candidate.begin() + 1, candidate.end(), isAsciiAlnum);
            if (plain) extension = candidate;
        }
    }
    return QStringLiteral("update-") + platformKey + QLatin1Char('-') + QString::number(nowMs) + extension;
}

} // namespace tavro::app
