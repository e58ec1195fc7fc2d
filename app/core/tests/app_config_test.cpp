// The run's configuration: three layers for every value, the kinds' rules, the user's file, and the
// start-up line of features that are off. Token values never reach the log.

#include "core/app_config.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace tavro::app {
namespace {

struct LayerValues {
    const char *defaults, *file, *environment;
};

LayerValues valuesOf(AppConfigKind kind) {
    switch (kind) {
    case AppConfigKind::BaseUrl:
    case AppConfigKind::Url: return {"https://default.example/d", "https://file.example/f", "https://env.example/e"};
    case AppConfigKind::Token: return {"default-token", "file-token", "env-token"};
    case AppConfigKind::Word: return {"default-word", "file-word", "env-word"};
    case AppConfigKind::Host: return {"default.example", "file.example", "env.example"};
    }
    return {};
}

class AppConfigTest : public ::testing::Test {
protected:
    // A new file each time: QSettings keeps what it read of a path for the process.
    QString writeFile(const QByteArray &text) {
        const QString path = dir.path() + QStringLiteral("/tavrotv-%1.conf").arg(++files);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    AppConfig load(const AppConfig &defaults, const QString &file, const QProcessEnvironment &env) {
        return loadAppConfig(defaults, {.filePath = file, .environment = env}, logger);
    }
    QString logText() const { return sink->lines().join(QLatin1Char('\n')); }

    QTemporaryDir dir;
    int files = 0;
    std::shared_ptr<TestLogSink> sink = std::make_shared<TestLogSink>();
    Logger logger{sink};
};

// Every value, alone: the default stands without other layers, the file replaces it, the environment
// replaces both; nothing else of the record moves.
TEST_F(AppConfigTest, EveryValueTakesDefaultThenFileThenEnvironment) {
    for (const AppConfigEntry &entry : appConfigEntries()) {
        SCOPED_TRACE(entry.name);
        const LayerValues v = valuesOf(entry.kind);
        const QString name = QLatin1String(entry.name);
        AppConfig defaults;
        defaults.*entry.field = QLatin1String(v.defaults);
        const QString file = writeFile(name.toUtf8() + " = " + v.file + "\n");
        QProcessEnvironment env;
        env.insert(name, QLatin1String(v.environment));

        struct Case {
            const char *layers;
            QString file;
            QProcessEnvironment env;
            const char *expected;
        };
        const Case cases[] = {
            {"default", QString(), QProcessEnvironment(), v.defaults},
            {"default + file", file, QProcessEnvironment(), v.file},
            {"default + environment", QString(), env, v.environment},
            {"default + file + environment", file, env, v.environment},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.layers);
            const AppConfig loaded = load(defaults, c.file, c.env);
            EXPECT_EQ(loaded.*entry.field, QLatin1String(c.expected));
            AppConfig others = loaded;
            others.*entry.field = defaults.*entry.field;
            EXPECT_EQ(others, defaults);
        }
    }
    EXPECT_TRUE(sink->linesStartingWith(QStringLiteral("[config] TAVRO_")).isEmpty()) << logText().toStdString();
}

// A value that is not of its kind is refused by name (never echoed) and the layer below stays; blank
// values set nothing; base addresses lose a trailing '/'.
TEST_F(AppConfigTest, ValuesFollowTheRulesOfTheirKind) {
    struct Case {
        const char *name;
        const char *value;
        const char *kept;  // nullptr: refused
    };
    const Case cases[] = {
        {"TAVRO_EDGE_BASE_URL", "https://edge.example.org/", "https://edge.example.org"},
        {"TAVRO_EDGE_BASE_URL", "  https://edge.example.org:8443/base//  ", "https://edge.example.org:8443/base"},
        {"TAVRO_EDGE_BASE_URL", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"TAVRO_EDGE_BASE_URL", "http://localhost:8080", "http://localhost:8080"},
        {"TAVRO_EDGE_BASE_URL", "http://[::1]:8080", "http://[::1]:8080"},
        {"TAVRO_EDGE_BASE_URL", "http://edge.example.org", nullptr},
        {"TAVRO_EDGE_BASE_URL", "ftp://edge.example.org", nullptr},
        {"TAVRO_EDGE_BASE_URL", "https://user:secret@edge.example.org", nullptr},
        {"TAVRO_EDGE_BASE_URL", "https://edge.example.org/?x=1", nullptr},
        {"TAVRO_EDGE_BASE_URL", "edge.example.org", nullptr},
        {"TAVRO_TMDB_API_BASE_URL", "https://api.example.org/3", "https://api.example.org/3"},
        {"TAVRO_ANIME_DEFAULT_REFERER", "https://anime.example/", "https://anime.example/"},
        {"TAVRO_ANIME_DEFAULT_REFERER", "http://anime.example/", nullptr},
        {"TAVRO_TMDB_READ_TOKEN", "eyJhbGciOiJIUzI1NiJ9.e30.sig", "eyJhbGciOiJIUzI1NiJ9.e30.sig"},
        {"TAVRO_TMDB_READ_TOKEN", "two words", nullptr},
        {"TAVRO_TMDB_READ_TOKEN", "line\r\nX-Injected: 1", nullptr},
        {"TAVRO_TMDB_READ_TOKEN", "caf\u00e9", nullptr},
        {"TAVRO_VIDEO_SITE_HOST", "Videos.Example.org", "videos.example.org"},
        {"TAVRO_VIDEO_SITE_HOST", "https://videos.example.org", nullptr},
        {"TAVRO_VIDEO_SITE_HOST", "videos.example.org/watch", nullptr},
        {"TAVRO_VIDEO_SITE_HOST", "videos.example.org:443", nullptr},
    };
    const AppConfig defaults = AppConfig{}
                                   .withEdgeBaseUrl("https://edge.default")
                                   .withTmdbApiBaseUrl("https://tmdb.default/3")
                                   .withAnimeDefaultReferer("https://anime.default/")
                                   .withTmdbReadToken("default-token")
                                   .withVideoSiteHost("videos.default");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        sink->clear();
        QProcessEnvironment env;
        env.insert(QLatin1String(c.name), QString::fromUtf8(c.value));
        const AppConfig loaded = load(defaults, QString(), env);
        const auto *entry = &*std::find_if(appConfigEntries().begin(), appConfigEntries().end(),
                                           [&](const AppConfigEntry &e) { return std::string(e.name) == c.name; });
        const QStringList refusals = sink->linesStartingWith(QStringLiteral("[config] %1 from the environment is refused").arg(c.name));
        if (c.kept) {
            EXPECT_EQ(loaded.*entry->field, QString::fromUtf8(c.kept));
            EXPECT_TRUE(refusals.isEmpty());
        } else {
            EXPECT_EQ(loaded.*entry->field, defaults.*entry->field);
            EXPECT_EQ(refusals.size(), 1) << logText().toStdString();
            EXPECT_FALSE(logText().contains(QString::fromUtf8(c.value).trimmed()));
        }
    }

    sink->clear();
    QProcessEnvironment blank;
    blank.insert(QStringLiteral("TAVRO_EDGE_BASE_URL"), QStringLiteral("   "));
    EXPECT_EQ(load(defaults, QString(), blank), defaults);
    EXPECT_TRUE(sink->lines().isEmpty());
}

// The file is INI: comments, quotes, a value with a comma; a name that is no setting is named in the log,
// and a missing file is no layer at all.
TEST_F(AppConfigTest, UserFileReadsLikeIniAndNamesUnknownKeys) {
    const QString file = writeFile("# the metadata token\n"
                                   "; and the edge\n"
                                   "TAVRO_TMDB_READ_TOKEN=\"quoted-token\"\n"
                                   "TAVRO_EDGE_BASE_URL = https://edge.example.org/a,b/\n"
                                   "TAVRO_EDGE_BASEURL = https://typo.example\n"
                                   "[Other]\n"
                                   "TAVRO_ANISKIP_BASE_URL = https://aniskip.example\n");
    const AppConfig loaded = load(AppConfig{}, file, {});
    EXPECT_EQ(loaded.tmdbReadToken, QStringLiteral("quoted-token"));
    EXPECT_EQ(loaded.edgeBaseUrl, QStringLiteral("https://edge.example.org/a,b"));
    EXPECT_TRUE(loaded.aniskipBaseUrl.isEmpty());
    const QStringList lines = sink->linesStartingWith(QStringLiteral("[config] "));
    ASSERT_EQ(lines.size(), 3) << logText().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("[config] the file %1 names TAVRO_EDGE_BASEURL, which is not a setting; it is left out").arg(file)));
    EXPECT_TRUE(lines.contains(QStringLiteral("[config] the file %1 names Other/TAVRO_ANISKIP_BASE_URL, which is not a setting; it is left out").arg(file)));
    EXPECT_EQ(lines.last(), QStringLiteral("[config] 2 value(s) from the file ") + file);
    EXPECT_FALSE(logText().contains(QStringLiteral("quoted-token")));

    sink->clear();
    EXPECT_EQ(load(AppConfig{}.withEdgeBaseUrl("https://kept.example"), dir.path() + QStringLiteral("/none.conf"), {}),
              AppConfig{}.withEdgeBaseUrl("https://kept.example"));
    EXPECT_TRUE(sink->lines().isEmpty());
}

TEST_F(AppConfigTest, UserFileLiesUnderXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(userConfigFilePath(), dir.path() + QStringLiteral("/TavroTV/tavrotv.conf"));
    EXPECT_EQ(AppConfigSources::ofThisProcess().filePath, userConfigFilePath());
    if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", saved);
}

// A build without a metadata token names that feature as off, once, by its variable's name; with the
// token from the environment, no line of loading or of the start-up report carries its value.
TEST_F(AppConfigTest, MissingTokenIsLoggedAsAFeatureOffAndATokenIsNeverLogged) {
    AppConfig everything;
    for (const AppConfigEntry &entry : appConfigEntries()) everything.*entry.field = QLatin1String(valuesOf(entry.kind).defaults);

    logDisabledFeatures(everything, logger);
    EXPECT_TRUE(sink->lines().isEmpty());

    logDisabledFeatures(everything.withTmdbReadToken({}), logger);
    ASSERT_EQ(sink->lines().size(), 1);
    EXPECT_EQ(sink->lines()[0], QStringLiteral("[config] off for want of a value: film and series metadata: home rows, "
                                               "details, search (TAVRO_TMDB_READ_TOKEN is not set)"));

    sink->clear();
    const QString secret = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.s1gn4ture");
    QProcessEnvironment env;
    env.insert(QStringLiteral("TAVRO_TMDB_READ_TOKEN"), secret);
    const AppConfig loaded = load(everything.withTmdbReadToken({}), writeFile("TAVRO_TMDB_READ_TOKEN = " + secret.toUtf8() + "x\n"), env);
    EXPECT_EQ(loaded.tmdbReadToken, secret);
    logDisabledFeatures(loaded.withSubtitleDatabaseBaseUrl({}), logger);
    EXPECT_FALSE(sink->lines().isEmpty());
    EXPECT_FALSE(logText().contains(QStringLiteral("s1gn4ture"))) << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("TAVRO_TMDB_READ_TOKEN is not set")));
}

// The build's defaults obey the same rules, and the README documents every name.
TEST_F(AppConfigTest, BuiltInDefaultsAreWellFormedAndEveryNameIsDocumented) {
    const AppConfig builtIn = AppConfig::builtIn();
    QProcessEnvironment env;
    for (const AppConfigEntry &entry : appConfigEntries()) env.insert(QLatin1String(entry.name), builtIn.*entry.field);
    EXPECT_EQ(load(AppConfig{}, QString(), env), builtIn);
    EXPECT_TRUE(sink->linesStartingWith(QStringLiteral("[config] TAVRO_")).isEmpty()) << logText().toStdString();

    QFile readme(QStringLiteral(TAVRO_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    for (const AppConfigEntry &entry : appConfigEntries()) {
        EXPECT_TRUE(text.contains(QByteArray("| `") + entry.name + "` |")) << entry.name << " is not in the README's table";
    }
}

} // namespace
} // namespace tavro::app
