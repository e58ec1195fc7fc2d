#pragma once
// The update manifest ("/version.json" on the download site) and the rules the update check applies to
// it: strict typing of the manifest, the version order, and which package file names are safe to write.

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>

namespace tavro::app {

// A manifest member of the wrong type (a number where a text belongs, "platforms" not an object).
class ManifestFormatError final : public std::exception {
public:
    explicit ManifestFormatError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_what;
};

// One platform's package. JSON null counts as absent; a present member of another type throws.
struct UpdatePlatformInfo {
    QString url;
    QString sha256;  // hex, any case
    qint64 size = 0;
    QString filename;
    std::optional<QString> dmgUrl;
    std::optional<QString> zipUrl;

    static UpdatePlatformInfo fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UpdatePlatformInfo &) const = default;
};

struct UpdateManifest {
    QString version = QStringLiteral("0.0.0");
    qint64 buildNumber = 1;
    QString changelog;
    // Only members whose value is an object are read; the others are skipped.
    QMap<QString, UpdatePlatformInfo> platforms;

    static UpdateManifest fromJson(const QJsonObject &json);
    bool operator==(const UpdateManifest &) const = default;
};

// 1 when `a` is the newer version, -1 when `b` is, 0 when they count as equal. One leading lower-case
// "v" and build metadata after "+" are dropped; the first three dot-separated parts are compared as
// integers, a part that is not an integer counting as 0 (so 1.2.3-beta compares as 1.2.0).
int compareSemVer(const QString &a, const QString &b);

// Whether the manifest's version is newer than the installed one; equal versions compare build numbers.
bool isNewerVersion(qint64 installedBuild, const QString &installedVersion, qint64 manifestBuild,
                    const QString &manifestVersion);

// A package file name that may be written into the download folder as it is: not empty, no NUL, no
// path separators, no "..", no leading dot, no line breaks.
bool isValidUpdateFilename(const QString &name);

// "update-" + platform + "-" + time in ms + the name's extension when that is a dot and 1 to 10 ASCII
// letters or digits.
QString safeFallbackFilename(const QString &name, const QString &platformKey, qint64 nowMs);

} // namespace tavro::app
