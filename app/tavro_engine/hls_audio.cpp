/*
 * Picks one audio rendition of an HLS playlist by language and rewrites the text so that the other
 * audio renditions are gone. A playlist is split at line feeds, the audio lines are found by
 * regular expressions, and their language codes (or names) go to chooseAudioLanguageIndex, which
 * both the track list and the rewrite use. rewriteKeeping then rebuilds the text line by line,
 * with URIs resolved against the playlist's own address. Tracks are numbered by their order among
 * the audio lines, so an index from parseHlsAudioTracks fits rewriteHlsAudioAtIndex for the same
 * playlist.
 */
#include "tavro_engine/hls_audio.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <vector>

namespace tavro::app {

namespace {

using RE = QRegularExpression;

// The cache is keyed by the pattern's pointer alone, so the options count only when a pattern is
// first compiled: use a given pattern with the same options everywhere. The returned reference
// points into the hash, and a later call that inserts another pattern may move it.
const RE &re(const char *pattern, RE::PatternOptions options = RE::CaseInsensitiveOption) {
    // One compiled pattern per literal; the table below holds every pattern this file uses.
    static thread_local QHash<const char *, RE> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.insert(pattern, RE(QString::fromLatin1(pattern), options));
    return *it;
}

constexpr const char *kAudioMediaLine = R"re(^#EXT-X-MEDIA:)re";
// The attribute has to follow a colon or a comma and end at a comma or the line's end, so
// TYPE=AUDIO inside a longer attribute name or value does not count by itself.
constexpr const char *kTypeAudio = R"re((?:^|[:,])TYPE=AUDIO(?:,|$))re";
// The leading colon or comma keeps ASSOC-LANGUAGE="..." from being read as LANGUAGE, since there
// the word follows a hyphen.
constexpr const char *kLanguageAttr = R"re((?:^|[:,])LANGUAGE="([^"]*)")re";
constexpr const char *kNameAttr = R"re((?:^|[:,])NAME="([^"]*)")re";
constexpr const char *kDefaultAttr = R"re((DEFAULT=)(YES|NO))re";
constexpr const char *kAutoSelectAttr = R"re((AUTOSELECT=)(YES|NO))re";
constexpr const char *kUriAttr = R"re(URI="([^"]*)")re";
constexpr const char *kKeyOrMapLine = R"re(^#EXT-X-(?:KEY|MAP):)re";
constexpr const char *kHasScheme = R"re(^[a-zA-Z][a-zA-Z0-9+.\-]*:)re";
// Accepts "und" and "und-x" but not a longer word such as "undx". It is matched with case, so
// codes must be lower-cased by normalize first.
constexpr const char *kUndefinedLanguage = R"re(^und(?:-|$))re";

// Unused alias slots are null: {"ja", {"jpn"}} leaves the second one empty, which is why
// listsAlias tests the pointer before comparing.
struct Alias {
    const char *code;
    std::array<const char *, 2> aliases;
};

// Two-letter codes whose three-letter forms do not begin with them.
constexpr Alias kAliases[] = {
    {"ja", {"jpn"}},        {"es", {"spa"}}, {"sv", {"swe"}},        {"cs", {"ces", "cze"}}, {"da", {"dan"}},
    {"fi", {"fin"}},        {"el", {"ell", "gre"}}, {"hu", {"hun"}}, {"no", {"nor"}},        {"ro", {"ron", "rum"}},
    {"sk", {"slk", "slo"}}, {"he", {"heb"}}, {"tr", {"tur"}},        {"pt", {"por"}},        {"pl", {"pol"}},
    {"nl", {"nld", "dut"}}, {"id", {"ind"}}, {"fr", {"fre"}},        {"de", {"ger"}},        {"zh", {"chi"}},
    {"fa", {"fas", "per"}}, {"ga", {"gle"}}, {"cy", {"cym", "wel"}}, {"uk", {"ukr"}},        {"is", {"isl"}},
    {"te", {"tel"}},        {"sq", {"sqi", "alb"}}, {"et", {"est"}}, {"lv", {"lav"}},        {"lt", {"lit"}},
    {"mk", {"mkd", "mac"}}, {"sr", {"srp"}}, {"sl", {"slv"}},        {"bg", {"bul"}},        {"bn", {"ben"}},
    {"gu", {"guj"}},        {"ur", {"urd"}}, {"ta", {"tam"}},        {"mr", {"mar"}},
};

QString normalize(const std::optional<QString> &value) { return value ? value->trimmed().toLower() : QString(); }

bool matches(const char *pattern, const QString &text, RE::PatternOptions options = RE::CaseInsensitiveOption) {
    return re(pattern, options).match(text).hasMatch();
}

bool isUndefined(const QString &code) { return matches(kUndefinedLanguage, code, RE::NoPatternOption); }

bool isAudioRendition(const QString &line) { return matches(kAudioMediaLine, line) && matches(kTypeAudio, line); }

bool listsAlias(const QString &code, const QString &other) {
    for (const Alias &alias : kAliases) {
        if (code != QLatin1String(alias.code)) continue;
        for (const char *name : alias.aliases) {
            if (name && other == QLatin1String(name)) return true;
        }
    }
    return false;
}

// Expects normalised codes. A prefix in either direction counts, so "en" matches "eng" and
// "en-us"; pairs like "ja" and "jpn" share no such prefix and need the alias table, tried both
// ways round because either side may hold the short code. The undefined check comes before the
// prefix test, so "und" matches nothing but an identical code.
bool codesMatch(const QString &a, const QString &b) {
    if (a == b) return true;
    if (isUndefined(a) || isUndefined(b)) return false;
    if (a.startsWith(b) || b.startsWith(a)) return true;
    return listsAlias(a, b) || listsAlias(b, a);
}

std::optional<QString> attribute(const char *pattern, const QString &line) {
    const auto match = re(pattern).match(line);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).trimmed();
}

// A line without its trailing carriage return, and whether it had one.
std::pair<QString, bool> withoutCr(const QString &line) {
    if (line.endsWith(QLatin1Char('\r'))) return {line.chopped(1), true};
    return {line, false};
}

// With a base path of "/a/master.m3u8", the reference "audio/en.m3u8" becomes "/a/audio/en.m3u8"
// on the same host. The fully encoded form keeps spaces and non-ASCII characters out of the
// playlist.
QString resolve(const QString &base, const QString &reference) {
    return QUrl(base).resolved(QUrl(reference)).toString(QUrl::FullyEncoded);
}

// An existing value is overwritten, so DEFAULT=NO becomes DEFAULT=YES; a line without the
// attribute gets ",DEFAULT=YES" at its end. The line must come without its carriage return, or the
// addition would land behind it.
QString forceYes(QString line, const char *pattern, QLatin1String name) {
    const RE &attr = re(pattern);
    if (attr.match(line).hasMatch()) return line.replace(attr, name + QLatin1String("=YES"));
    return line + QLatin1Char(',') + name + QLatin1String("=YES");
}

QString rewriteLine(const QString &line, const QString &playlistUri, bool chosen) {
    if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) return resolve(playlistUri, line);
    QString out = line;
    if (chosen || matches(kKeyOrMapLine, line)) {
        // The line is rebuilt from the text between the matches plus each URI attribute, with
        // "copied" marking how far the source has been used. Without a match the tail copy from
        // position 0 gives the line back unchanged.
        QString rebuilt;
        qsizetype copied = 0;
        auto it = re(kUriAttr).globalMatch(line);
        while (it.hasNext()) {
            const auto m = it.next();
            rebuilt += line.mid(copied, m.capturedStart() - copied);
            const QString value = m.captured(1);
            // A value with its own scheme, such as a "data:" URI, is copied exactly as it stands,
            // without a new encoding; other values are resolved.
            rebuilt += matches(kHasScheme, value, RE::NoPatternOption)
                           ? m.captured(0)
                           : QStringLiteral("URI=\"") + resolve(playlistUri, value) + QLatin1Char('"');
            copied = m.capturedEnd();
        }
        out = rebuilt + line.mid(copied);
    }
    if (chosen) {
        out = forceYes(out, kDefaultAttr, QLatin1String("DEFAULT"));
        out = forceYes(out, kAutoSelectAttr, QLatin1String("AUTOSELECT"));
    }
    return out;
}

// Position n in the result is the line number of the audio rendition with index n. The test is the
// one parseHlsAudioTracks uses; the two must stay alike, or a track index would select another
// line.
QList<qsizetype> audioLineIndexes(const QStringList &lines) {
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isAudioRendition(withoutCr(lines[i]).first)) indexes.append(i);
    }
    return indexes;
}

QString rewriteKeeping(const QStringList &lines, const QList<qsizetype> &audioLines, qsizetype chosen,
                       const QString &playlistUri) {
    std::vector<bool> dropped(size_t(lines.size()), false);
    for (qsizetype i : audioLines) dropped[size_t(i)] = i != chosen;
    QStringList out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (dropped[size_t(i)]) continue;
        const auto [line, hadCr] = withoutCr(lines[i]);
        // The carriage return goes back on after the rewrite, so CRLF playlists keep their line
        // endings.
        out.append(rewriteLine(line, playlistUri, i == chosen) + (hadCr ? QStringLiteral("\r") : QString()));
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

QString HlsAudioTrack::displayLabel() const {
    const QString n = name.trimmed();
    const QString l = language.trimmed();
    // Name "English" with language "en" gives "English (en)"; when both hold the same text apart
    // from case, the name stands alone instead of being shown twice.
    if (!n.isEmpty() && !l.isEmpty() && n.compare(l, Qt::CaseInsensitive) != 0) {
        return n + QStringLiteral(" (") + l + QLatin1Char(')');
    }
    if (!n.isEmpty()) return n;
    if (!l.isEmpty()) return l.toUpper();
    return QStringLiteral("Track %1").arg(index + 1);
}

QStringList preferredAudioLanguages(const std::optional<QString> &appLanguage,
                                    const std::optional<QString> &originalLanguage,
                                    const std::optional<QString> &deviceLanguage) {
    QStringList result;
    // The original language goes ahead of the app language, unlike the order of the parameters.
    // Original "ja", app "EN" and device "ja" give "ja", "en": English is held back here and added
    // once at the end.
    for (const auto *candidate : {&originalLanguage, &appLanguage, &deviceLanguage}) {
        const QString code = normalize(*candidate);
        if (code.isEmpty() || code == QLatin1String("en") || result.contains(code)) continue;
        result.append(code);
    }
    result.append(QStringLiteral("en"));
    return result;
}

QList<HlsAudioTrack> parseHlsAudioTracks(const QString &playlist) {
    QList<HlsAudioTrack> tracks;
    for (const QString &raw : playlist.split(QLatin1Char('\n'))) {
        const QString line = withoutCr(raw).first;
        if (!isAudioRendition(line)) continue;
        const auto defaultMatch = re(kDefaultAttr).match(line);
        tracks.append({int(tracks.size()), attribute(kLanguageAttr, line).value_or(QString()),
                       attribute(kNameAttr, line).value_or(QString()),
                       defaultMatch.hasMatch() && defaultMatch.captured(2).compare(QLatin1String("YES"),
                                                                                   Qt::CaseInsensitive) == 0});
    }
    return tracks;
}

// Preferences are tried in order, each first for an equal code and then for a loose match, so
// codes "fr-ca", "fr" with preference "fr" give 1, and "eng", "fr-ca" give 1 as well. A track
// marked undefined is taken when no preference fits. The normalised list keeps the positions of
// the input, so the result indexes the caller's list.
std::optional<int> chooseAudioLanguageIndex(const QStringList &codes, const QStringList &preferredLanguages) {
    QStringList normalized;
    for (const QString &code : codes) normalized.append(normalize(code));
    for (const QString &raw : preferredLanguages) {
        const QString preferred = normalize(raw);
        if (preferred.isEmpty() || isUndefined(preferred)) continue;
        if (const qsizetype exact = normalized.indexOf(preferred); exact >= 0) return int(exact);
        for (qsizetype i = 0; i < normalized.size(); ++i) {
            if (!isUndefined(normalized[i]) && codesMatch(normalized[i], preferred)) return int(i);
        }
    }
    for (qsizetype i = 0; i < normalized.size(); ++i) {
        if (isUndefined(normalized[i])) return int(i);
    }
    return std::nullopt;
}

std::optional<int> chooseInitialHlsAudioTrackIndex(const QList<HlsAudioTrack> &tracks,
                                                   const QStringList &preferredLanguages) {
    if (tracks.isEmpty()) return std::nullopt;
    // A lone track is taken whatever its language, as there is nothing to choose from.
    if (tracks.size() == 1) return 0;
    QStringList codes;
    for (const HlsAudioTrack &track : tracks) codes.append(track.language.isEmpty() ? track.name : track.language);
    if (const auto chosen = chooseAudioLanguageIndex(codes, preferredLanguages)) return chosen;
    // No language fitted: the playlist's own default decides, and failing that the first track.
    for (const HlsAudioTrack &track : tracks) {
        if (track.isDefault) return track.index;
    }
    return 0;
}

std::optional<QString> rewriteHlsAudioAtIndex(const QString &playlist, int index, const QString &playlistUri) {
    const QStringList lines = playlist.split(QLatin1Char('\n'));
    const QList<qsizetype> audioLines = audioLineIndexes(lines);
    if (audioLines.size() < 2 || index < 0 || index >= audioLines.size()) return std::nullopt;
    return rewriteKeeping(lines, audioLines, audioLines[index], playlistUri);
}

std::optional<QString> rewriteHlsAudio(const QString &playlist, const QStringList &preferredLanguages,
                                       const QString &playlistUri) {
    const QStringList lines = playlist.split(QLatin1Char('\n'));
    const QList<qsizetype> audioLines = audioLineIndexes(lines);
    if (audioLines.size() < 2) return std::nullopt;
    QStringList codes;
    for (qsizetype i : audioLines) {
        const QString line = withoutCr(lines[i]).first;
        codes.append(attribute(kLanguageAttr, line).value_or(attribute(kNameAttr, line).value_or(QString())));
    }
    // "codes" runs parallel to the audio lines, so the chosen position converts straight to a line
    // number. Unlike the initial track choice, there is no fallback to the default track here.
    const auto chosen = chooseAudioLanguageIndex(codes, preferredLanguages);
    if (!chosen) return std::nullopt;
    return rewriteKeeping(lines, audioLines, audioLines[*chosen], playlistUri);
}

QString absolutizeHlsUris(const QString &playlist, const QString &playlistUri) {
    QStringList out;
    for (const QString &raw : playlist.split(QLatin1Char('\n'))) {
        const auto [line, hadCr] = withoutCr(raw);
        // A blank CRLF line is blank too: resolving it would turn it into the playlist's own URI.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            out.append(raw);
            continue;
        }
        const QUrl parsed(line, QUrl::StrictMode);
        // An address that is already absolute is kept character for character, because encoding it
        // again could alter a signed query.
        const QString absolute = parsed.isValid() && !parsed.scheme().isEmpty() ? line : resolve(playlistUri, line);
        out.append(hadCr ? absolute + QLatin1Char('\r') : absolute);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace tavro::app
