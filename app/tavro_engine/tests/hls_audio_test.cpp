// Audio rendition preference: preferred languages, rendition parsing, matching by prefix and alias,
// "und", and the rewrite that keeps one rendition with absolute URIs.

#include "tavro_engine/hls_audio.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

const QString kUri = QStringLiteral("https://cdn.example/show/master.m3u8");

// Builds a list from UTF-8 literals, to keep the language lists in the tests short.
QStringList L(std::initializer_list<const char *> items) {
    QStringList list;
    for (const char *item : items) list.append(QString::fromUtf8(item));
    return list;
}

// Builds one audio rendition line. The attributes are appended as given, so their order and letter
// case can be compared exactly in rewritten text.
QString media(const char *attributes) {
    return QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",") + QLatin1String(attributes);
}

// Wraps rendition lines into a small master playlist with one variant, whose relative URI gives
// the rewrite something to resolve.
QString playlist(const QStringList &mediaLines) {
    return QStringLiteral("#EXTM3U\n") + mediaLines.join(u'\n') +
           QStringLiteral("\n#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"aud\"\nv/720.m3u8\n");
}

TEST(PreferredAudioLanguages, OriginThenAppThenDeviceThenEnglishOnce) {
    using L = std::optional<QString>;
    // In this test L names an optional string and hides the list helper of the same name.
    struct Case {
        L app, origin, device;
        std::vector<const char *> expected;
    };
    // Codes are trimmed and lower-cased, and a repeat is dropped: in the first case "en" from the
    // device and the final English fallback become one entry. A blank device code adds nothing.
    // Repeats are judged on whole codes, so "en-us" and "en" both stay in the last case.
    const std::vector<Case> cases = {
        {QStringLiteral("vi"), QStringLiteral(" JA "), QStringLiteral("en"), {"ja", "vi", "en"}},
        {QStringLiteral("en"), std::nullopt, QStringLiteral("EN"), {"en"}},
        {QStringLiteral("fr"), QStringLiteral("fr"), QStringLiteral("  "), {"fr", "en"}},
        {std::nullopt, QStringLiteral("en-US"), QStringLiteral("de"), {"en-us", "de", "en"}},
    };
    for (const Case &c : cases) {
        QStringList expected;
        for (const char *code : c.expected) expected.append(QString::fromUtf8(code));
        EXPECT_EQ(preferredAudioLanguages(c.app, c.origin, c.device), expected);
    }
}

TEST(ParseHlsAudioTracks, ReadsAudioRenditionsOnlyWithTrimmedAttributes) {
    // Mixes CRLF and LF line ends, a lower-case "yes", and padding inside the quotes, all of which
    // the parser has to take.
    const QString text = QStringLiteral("#EXTM3U\r\n") + media("LANGUAGE=\" en \",NAME=\"English\",DEFAULT=yes") +
                         QStringLiteral("\r\n#EXT-X-MEDIA:TYPE=SUBTITLES,LANGUAGE=\"fr\",NAME=\"Sous-titres\"\r\n") +
                         media("NAME=\"Commentary\",DEFAULT=NO") + QStringLiteral("\r\n") + media("AUTOSELECT=YES") +
                         QStringLiteral("\n#EXT-X-MEDIA:GROUP-ID=\"x\",TYPE=AUDIOX,LANGUAGE=\"de\"\n");
    const QList<HlsAudioTrack> tracks = parseHlsAudioTracks(text);
    // Three of the five media lines count. SUBTITLES is another type, and AUDIOX shows that TYPE
    // must match as a whole, wherever it stands among the attributes.
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0], (HlsAudioTrack{0, QStringLiteral("en"), QStringLiteral("English"), true}));
    // The index counts audio renditions only: this is the third media line of the text but audio
    // track 1. Missing attributes give empty strings.
    EXPECT_EQ(tracks[1], (HlsAudioTrack{1, QString(), QStringLiteral("Commentary"), false}));
    EXPECT_EQ(tracks[2], (HlsAudioTrack{2, QString(), QString(), false}));
}

TEST(HlsAudioTrackLabel, NameLanguageAndFallbacks) {
    // In the second case the trimmed name equals the language when case is ignored, so the
    // language is not repeated in brackets. A language without a name is shown in upper case. With
    // neither, the number counts from one, so index 4 gives "Track 5".
    const std::vector<std::pair<HlsAudioTrack, const char *>> cases = {
        {{0, QStringLiteral("es"), QStringLiteral("Español")}, "Español (es)"},
        {{0, QStringLiteral("EN"), QStringLiteral(" en ")}, "en"},
        {{0, QString(), QStringLiteral("Main")}, "Main"},
        {{0, QStringLiteral("pt-br"), QString()}, "PT-BR"},
        {{4, QString(), QStringLiteral("  ")}, "Track 5"},
    };
    for (const auto &[track, label] : cases) EXPECT_EQ(track.displayLabel(), QString::fromUtf8(label));
}

TEST(ChooseAudioLanguageIndex, ExactThenPrefixOrAliasThenUndefined) {
    struct Case {
        std::vector<const char *> codes, preferred;
        std::optional<int> expected;
    };
    // The result is an index into the codes, but the order of preferences comes first: in the
    // first case "es" at 1 wins over "en-US" at 0 because "es" is preferred. "und" is taken only
    // when no preference matches, and without it the answer is nullopt.
    const std::vector<Case> cases = {
        {{"en-US", "es"}, {"es", "en"}, 1},
        {{"en-US", "fr"}, {"en"}, 0},
        {{"cze", "eng"}, {"cs", "en"}, 0},
        {{"ger", "jpn"}, {"ja"}, 1},
        {{"dut", "nl"}, {"nl"}, 1},            // an equal code beats an earlier alias
        {{"und", "fr"}, {"de", "en"}, 0},
        {{"fr", "it"}, {"de", "en"}, std::nullopt},
        {{"", "de"}, {"de"}, 1},               // equality is tried before the empty code's prefix match
        {{"", "fr"}, {"de"}, 0},               // the empty code matches any language by prefix
        {{"und-x", "es"}, {"und", "und-x"}, 0},  // undefined preferences are skipped; und-x is undefined
        {{" ES ", "en"}, {"  ", "es"}, 0},
        {{}, {"en"}, std::nullopt},
    };
    const auto list = [](const std::vector<const char *> &items) {
        QStringList out;
        for (const char *item : items) out.append(QString::fromUtf8(item));
        return out;
    };
    for (const Case &c : cases) {
        // Both lists go into the failure message, as the table has no case names.
        EXPECT_EQ(chooseAudioLanguageIndex(list(c.codes), list(c.preferred)), c.expected)
            << list(c.codes).join(u',').toStdString() << " / " << list(c.preferred).join(u',').toStdString();
    }
}

TEST(ChooseInitialHlsAudioTrackIndex, LanguageThenDefaultThenFirst) {
    const auto t = [](int i, const char *lang, const char *name, bool def) {
        return HlsAudioTrack{i, QString::fromLatin1(lang), QString::fromLatin1(name), def};
    };
    // No tracks means no index, not 0. The list type is spelled out because the argument holds no
    // elements to show it.
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex(QList<HlsAudioTrack>{}, L({"en"})), std::nullopt);
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex({t(0, "fr", "", false)}, L({"en"})), 0);
    // The second track has no language, so its name "eng" stands in for the code and matches "en"
    // as an alias.
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex({t(0, "fr", "", false), t(1, "", "eng", false)}, L({"en"})), 1);
    // Neither "fr" nor "it" is wanted, so the default flag decides for index 1. The next line
    // drops the flag and the first track is taken.
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex({t(0, "fr", "", false), t(1, "it", "", true)}, L({"de", "en"})), 1);
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex({t(0, "fr", "", false), t(1, "it", "", false)}, L({"de", "en"})), 0);
}

TEST(RewriteHlsAudio, KeepsTheChosenRenditionForcedOnWithAbsoluteUris) {
    const QString master = QStringLiteral("#EXTM3U\n") +
                           QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k.bin\"\n") +
                           media("LANGUAGE=\"en\",NAME=\"English\",DEFAULT=YES,AUTOSELECT=YES,URI=\"a/en.m3u8\"") +
                           QStringLiteral("\n") + media("LANGUAGE=\"es\",NAME=\"Spanish\",DEFAULT=NO,URI=\"a/es.m3u8\"") +
                           QStringLiteral("\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",URI=\"subs/en.m3u8\"\n") +
                           QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aud\"\nv/720.m3u8\nhttps://other.example/v.m3u8\n");
    // The English line is gone. On the Spanish line DEFAULT=NO changes in place, while AUTOSELECT,
    // absent before, is added at the end. The key's URI and the variant line become absolute, the
    // URI that already has a host stays, and the subtitle line is left as it was.
    const QString expected =
        QStringLiteral("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://cdn.example/show/keys/k.bin\"\n") +
        media("LANGUAGE=\"es\",NAME=\"Spanish\",DEFAULT=YES,URI=\"https://cdn.example/show/a/es.m3u8\",AUTOSELECT=YES") +
        QStringLiteral("\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",URI=\"subs/en.m3u8\"\n") +
        QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aud\"\nhttps://cdn.example/show/v/720.m3u8\n"
                       "https://other.example/v.m3u8\n");
    // Choosing by language and choosing by index 1 must give the same text.
    EXPECT_EQ(rewriteHlsAudio(master, L({"es", "en"}), kUri), expected);
    EXPECT_EQ(rewriteHlsAudioAtIndex(master, 1, kUri), expected);
    // No Japanese rendition means no rewrite, even though a default exists. The initial-index
    // choice differs here, as it falls back to the default or the first track.
    EXPECT_EQ(rewriteHlsAudio(master, L({"ja"}), kUri), std::nullopt);
    // Two renditions allow the indexes 0 and 1, so 2 and -1 give nullopt.
    EXPECT_EQ(rewriteHlsAudioAtIndex(master, 2, kUri), std::nullopt);
    EXPECT_EQ(rewriteHlsAudioAtIndex(master, -1, kUri), std::nullopt);

    // The kept rendition's URI with a scheme stays as it was; an upper-case attribute name is written.
    const QString schemed = playlist({media("LANGUAGE=\"en\",default=no,uri=\"https://x.example/en.m3u8\""),
                                      media("LANGUAGE=\"fr\",URI=\"fr.m3u8\"")});
    // value() throws when there is no rewrite, which ends the test before the text is examined.
    const QString kept = rewriteHlsAudioAtIndex(schemed, 0, kUri).value();
    // Attribute names match in any case: default=no is rewritten as DEFAULT=YES, while uri keeps
    // its lower-case name because its value needs no change.
    EXPECT_TRUE(kept.contains(media("LANGUAGE=\"en\",DEFAULT=YES,uri=\"https://x.example/en.m3u8\",AUTOSELECT=YES")))
        << kept.toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("fr.m3u8")));
}

TEST(RewriteHlsAudio, LanguageAttributeDecidesEvenWhenEmptyAndOneRenditionIsNoRewrite) {
    // An empty LANGUAGE is the empty code (it does not fall back to NAME).
    const QString text = playlist({media("LANGUAGE=\"\",NAME=\"de\""), media("LANGUAGE=\"de\"")});
    // If the empty LANGUAGE fell back to NAME, both renditions would read "de" and the first would
    // win. The second is kept, so the attribute alone decides.
    EXPECT_TRUE(rewriteHlsAudio(text, L({"de"}), kUri)->contains(media("LANGUAGE=\"de\",DEFAULT=YES,AUTOSELECT=YES")));
    const QString byName = playlist({media("NAME=\"fr\""), media("NAME=\"de\"")});
    // Without a LANGUAGE attribute the name serves as the code.
    EXPECT_TRUE(rewriteHlsAudio(byName, L({"de"}), kUri)->contains(media("NAME=\"de\",DEFAULT=YES,AUTOSELECT=YES")));

    const QString single = playlist({media("LANGUAGE=\"en\"")});
    // With a single rendition there is nothing to choose between, so both rewrites decline even
    // for a matching language or a valid index. The initial-index choice still answers 0.
    EXPECT_EQ(rewriteHlsAudio(single, L({"en"}), kUri), std::nullopt);
    EXPECT_EQ(rewriteHlsAudioAtIndex(single, 0, kUri), std::nullopt);
    EXPECT_EQ(chooseInitialHlsAudioTrackIndex(parseHlsAudioTracks(single), L({"en"})), 0);
}

TEST(RewriteHlsAudio, CrLfIsKeptOnEveryKeptLine) {
    const QString text = QStringLiteral("#EXTM3U\r\n") + media("LANGUAGE=\"en\"") + QStringLiteral("\r\n") +
                         media("LANGUAGE=\"ja\"") + QStringLiteral("\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nv.m3u8\r\n");
    // The added attributes must land before the carriage return. Appending to a line that still
    // held its CR would put them after it and break the tag.
    EXPECT_EQ(rewriteHlsAudio(text, L({"ja"}), kUri),
              QStringLiteral("#EXTM3U\r\n") + media("LANGUAGE=\"ja\",DEFAULT=YES,AUTOSELECT=YES") +
                  QStringLiteral("\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nhttps://cdn.example/show/v.m3u8\r\n"));
}

TEST(AbsolutizeHlsUris, ResolvesUriLinesOnly) {
    const QString text = QStringLiteral("#EXTM3U\r\n#EXT-X-KEY:URI=\"k.bin\"\r\n\r\nseg/1.ts\r\n../up.ts\n/root.ts\n"
                                        "https://a.example/x.ts\nseg 2.ts");
    // Tag lines stay untouched here, so the key's URI remains relative, unlike in the audio
    // rewrite. Blank lines are kept and not resolved to the base. From /show/, "../up.ts" climbs
    // to /up.ts, a space becomes %20, and the last line gains no line end.
    EXPECT_EQ(absolutizeHlsUris(text, kUri),
              QStringLiteral("#EXTM3U\r\n#EXT-X-KEY:URI=\"k.bin\"\r\n\r\nhttps://cdn.example/show/seg/1.ts\r\n"
                             "https://cdn.example/up.ts\nhttps://cdn.example/root.ts\nhttps://a.example/x.ts\n"
                             "https://cdn.example/show/seg%202.ts"));
}

TEST(RewriteHlsAudio, CostGrowsLinearlyWithManyRenditions) {
    // A hostile playlist with thousands of renditions is handled in one pass per line.
    QStringList lines;
    for (int i = 0; i < 20000; ++i) lines.append(media("LANGUAGE=\"xx\""));
    // The only match is the last of 20001 renditions, so every earlier one has to be examined and
    // then dropped.
    lines.append(media("LANGUAGE=\"en\""));
    const auto rewritten = rewriteHlsAudio(playlist(lines), L({"en"}), kUri);
    ASSERT_TRUE(rewritten.has_value());
    // Counts kept audio renditions. The AUDIO="aud" attribute on the variant line does not contain
    // TYPE=AUDIO and so adds nothing.
    EXPECT_EQ(rewritten->count(QStringLiteral("TYPE=AUDIO")), 1);
}

} // namespace
} // namespace tavro::app
