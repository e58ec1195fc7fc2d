/*
 * Checks how manifest text becomes typed data and how the result is judged, without network or
 * service. Parsing gives a manifest with defaults for absent or null members, or throws for the
 * document as a whole. The later tests cover the two decisions built on that data: whether the
 * offered version is newer than the installed one, and whether the offered file name may be used
 * or has to be replaced.
 */
#include "core/update/update_manifest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// Broken JSON turns into an empty object here, not an error, so the literals in the tests must be
// well formed to test what they seem to.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(UpdateManifest, ReadsTypedMembersAndDefaults) {
    const UpdateManifest full = UpdateManifest::fromJson(object(R"({
        "version": "1.7.0", "buildNumber": 16.9, "changelog": "Faster start", "tag": "v1.7.0", "publishedAt": 5,
        "platforms": {"windows": {"url": "https://x/setup.exe", "sha256": "AB", "size": 58000000,
                                  "filename": "setup.exe", "zipUrl": "https://x/z.zip"},
                      "linux": "not an object", "macos": null}})"));
    EXPECT_EQ(full.version, QStringLiteral("1.7.0"));
    EXPECT_EQ(full.buildNumber, 16);  // truncated
    EXPECT_EQ(full.changelog, QStringLiteral("Faster start"));
    // Only the "windows" object is kept. Platform entries that are a string or null are dropped
    // without failing the manifest, and the number in "publishedAt" does no harm either.
    ASSERT_EQ(full.platforms.size(), 1);
    const UpdatePlatformInfo windows = full.platforms.value(QStringLiteral("windows"));
    EXPECT_EQ(windows.size, 58000000);
    EXPECT_EQ(windows.zipUrl, QStringLiteral("https://x/z.zip"));
    EXPECT_FALSE(windows.dmgUrl.has_value());
    const QJsonObject written = windows.toJson();
    EXPECT_TRUE(written.contains(QStringLiteral("zipUrl")));
    // An address that is not set is left out when writing, not written as null or empty, so
    // reading the object back gives an equal value.
    EXPECT_FALSE(written.contains(QStringLiteral("dmgUrl")));
    EXPECT_EQ(UpdatePlatformInfo::fromJson(written), windows);

    // Absent and null members take their defaults.
    const UpdateManifest empty = UpdateManifest::fromJson(object(R"({"version": null, "platforms": null})"));
    EXPECT_EQ(empty.version, QStringLiteral("0.0.0"));
    EXPECT_EQ(empty.buildNumber, 1);
    EXPECT_TRUE(empty.changelog.isEmpty());
    EXPECT_TRUE(empty.platforms.isEmpty());
    const UpdatePlatformInfo bare = UpdatePlatformInfo::fromJson(object(R"({"url": null})"));
    EXPECT_EQ(bare, UpdatePlatformInfo{});
}

TEST(UpdateManifest, MemberOfTheWrongTypeFailsTheWholeManifest) {
    // A platform entry of the wrong type is merely dropped, but a wrong member inside an entry
    // fails everything. The last case has the right type, yet 1e300 is far too large for an
    // integer build number.
    const char *cases[] = {
        R"({"version": 170})",
        R"({"buildNumber": "16"})",
        R"({"changelog": ["a"]})",
        R"({"tag": 3})",
        R"({"platforms": []})",
        R"({"platforms": "windows"})",
        R"({"platforms": {"windows": {"url": 5}}})",
        R"({"platforms": {"windows": {"sha256": false}}})",
        R"({"platforms": {"windows": {"size": "58"}}})",
        R"({"platforms": {"windows": {"filename": {}}}})",
        R"({"platforms": {"windows": {"dmgUrl": 1}}})",
        R"({"buildNumber": 1e300})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(UpdateManifest::fromJson(object(json)), ManifestFormatError);
    }
}

TEST(UpdateManifest, VersionOrder) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"1.7.0", "1.6.9", 1},      {"v1.7.0", "1.6.9", 1},      {"1.7.0+3", "1.7.0", 0},
        {"1.7.0-beta", "1.7.0", 0}, {"1.7.1-beta", "1.7.0", 0},  {"1.7", "1.7.0", 0},
        {"2", "1.99.99", 1},        {"1.2.3.9", "1.2.3", 0},     {"V1.7.0", "0.8.0", -1},
        {"0.0.0", "1.0.0", -1},     {"1.10.0", "1.9.0", 1},      {"1.2.3-beta", "1.2.0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareSemVer(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected);
        // Swapping the two sides must turn the sign round, and equal versions stay 0.
        EXPECT_EQ(compareSemVer(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected);
    }
    // Installed first, then the manifest.
    EXPECT_TRUE(isNewerVersion(15, QStringLiteral("1.6.1"), 16, QStringLiteral("1.6.1")));
    EXPECT_FALSE(isNewerVersion(15, QStringLiteral("1.6.1"), 15, QStringLiteral("1.6.1")));
    EXPECT_FALSE(isNewerVersion(15, QStringLiteral("1.6.1"), 14, QStringLiteral("1.6.1")));
    // The version decides first and the build only between equal versions: 1.7.0 build 1 beats
    // 1.6.1 build 99.
    EXPECT_TRUE(isNewerVersion(99, QStringLiteral("1.6.1"), 1, QStringLiteral("1.7.0")));
    // "1.7.1-beta" reads as 1.7.0, equal to the installed version, so the builds decide, and 1 is
    // below 20.
    EXPECT_FALSE(isNewerVersion(20, QStringLiteral("1.7.0"), 1, QStringLiteral("1.7.1-beta")));
    EXPECT_FALSE(isNewerVersion(1, QStringLiteral("1.0.0"), 999, QStringLiteral("0.0.0")));
}

TEST(UpdateManifest, FileNameRulesAndFallback) {
    // Two dots in a row are refused even inside a name, as in "a..b", and so are a leading dot,
    // either kind of slash, line breaks and a NUL character.
    const std::pair<QString, bool> names[] = {
        {QStringLiteral("setup.exe"), true},   {QStringLiteral("TavroTV-1.7.0.AppImage"), true},
        {QStringLiteral("../setup.exe"), false}, {QStringLiteral("a\\b.exe"), false},
        {QStringLiteral("a/b"), false},         {QStringLiteral(".hidden"), false},
        {QStringLiteral(""), false},            {QStringLiteral("."), false},
        {QStringLiteral(".."), false},          {QStringLiteral("a..b"), false},
        {QStringLiteral("a\nb"), false},        {QStringLiteral("a\rb"), false},
        {QString(QChar(0)) + QStringLiteral("x"), false},
    };
    for (const auto &[name, valid] : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(isValidUpdateFilename(name), valid);
    }
    // The name is built from the platform and the given time. An extension is carried over only if
    // it is plain and at most ten characters long: "abcdefghij" stays, while one character more,
    // or the hyphen in "ex-e", drops it.
    const std::pair<QString, QString> fallbacks[] = {
        {QStringLiteral("../../evil.exe"), QStringLiteral("update-windows-1234.exe")},
        {QStringLiteral("..\\setup.exe"), QStringLiteral("update-windows-1234.exe")},
        {QString(), QStringLiteral("update-windows-1234")},
        {QStringLiteral("x.abcdefghijk"), QStringLiteral("update-windows-1234")},  // 11 characters
        {QStringLiteral("x.abcdefghij"), QStringLiteral("update-windows-1234.abcdefghij")},
        {QStringLiteral("x.ex-e"), QStringLiteral("update-windows-1234")},
        {QStringLiteral(".exe"), QStringLiteral("update-windows-1234")},  // the dot starts the name
        {QStringLiteral("setup."), QStringLiteral("update-windows-1234")},
    };
    for (const auto &[name, expected] : fallbacks) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(safeFallbackFilename(name, QStringLiteral("windows"), 1234), expected);
    }
}

} // namespace
} // namespace tavro::app
