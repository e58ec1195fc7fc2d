// Reading engine replies into records: required and optional fields, their defaults, the format-error
// texts, equality, the request form of a selection candidate and the records' text forms.

#include "tavro_engine/engine_records.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

namespace tavro::app {
namespace {

EngineJson json(const char *text) { return EngineJson::parse(text); }

// Only EngineFormatError is caught, so any other exception leaves the helper and fails the calling
// test. A read that succeeds gives a null QString, which can't equal the non-empty messages the
// callers expect, so a missing throw shows up as a plain mismatch.
template <typename F>
QString formatErrorOf(F read) {
    try {
        read();
    } catch (const EngineFormatError &error) {
        return error.message();
    }
    return QString();
}

// The seven text fields are valid here, so the entry reads without an error, but three loose
// fields carry a wrong type on purpose: a number inside mediaTypes, 5.0 as priority and a text as
// enabled. Every call parses a fresh value, so a test can alter its own copy without touching the
// next one.
EngineJson validSource() {
    return json(R"({"id":"a","domain":"vod","kind":"video","runtime":"wasm","version":"2","displayName":"A",)"
                R"("description":"d","mediaTypes":["movie",3,"tv"],"priority":5.0,"enabled":"true","requiredDecoder":"hls"})");
}

TEST(SourceDtoReading, TextFieldsAreCheckedInOrderAndLooseFieldsDefault) {
    const SourceDto s = SourceDto::fromJson(validSource());
    // The number between the two texts is dropped rather than turned into "3", and the texts
    // around it keep their order.
    EXPECT_EQ(s.mediaTypes, (QStringList{QStringLiteral("movie"), QStringLiteral("tv")}));
    EXPECT_EQ(s.priority, 0);  // 5.0 is not an integer
    EXPECT_FALSE(s.enabled);   // a text "true" is not the boolean
    EXPECT_EQ(s.requiredDecoder, QStringLiteral("hls"));

    // Each text field in turn: absent, null and a number all fail with the field's own message.
    for (const char *key : {"id", "domain", "kind", "runtime", "version", "displayName", "description"}) {
        for (const EngineJson &bad : {EngineJson(), EngineJson(3)}) {
            EngineJson entry = validSource();
            // For six of the keys the null value stands for absence, and the key is erased. Only
            // description gets an explicit null stored in the entry. The number 3 is stored for
            // all seven, which makes fourteen entries in total.
            if (bad.is_null() && std::string(key) != "description") {
                entry.erase(key);
            } else {
                entry[key] = bad;
            }
            EXPECT_EQ(formatErrorOf([&] { SourceDto::fromJson(entry); }),
                      QStringLiteral("SourceDto.%1 must be a string").arg(QLatin1String(key)))
                << key << " " << bad.dump();
        }
    }
    // With two bad fields the message names just one of them. The id is spoiled after kind, yet it
    // is the one reported, so the order comes from the reader and not from the order of
    // assignment.
    EngineJson twoBad = validSource();
    twoBad["kind"] = 1;
    twoBad["id"] = 1;
    EXPECT_EQ(formatErrorOf([&] { SourceDto::fromJson(twoBad); }), QStringLiteral("SourceDto.id must be a string"));

    // These loose values don't throw either: a bare text is not taken as a one-element list, and a
    // null decoder reads as unset. The integer -4 and the real boolean show that well-typed values
    // do get through, negative ones included.
    EngineJson loose = validSource();
    loose["mediaTypes"] = "movie";
    loose["priority"] = -4;
    loose["enabled"] = true;
    loose["requiredDecoder"] = nullptr;
    const SourceDto l = SourceDto::fromJson(loose);
    EXPECT_TRUE(l.mediaTypes.isEmpty());
    EXPECT_EQ(l.priority, -4);
    EXPECT_TRUE(l.enabled);
    EXPECT_EQ(l.requiredDecoder, std::nullopt);
}

TEST(SourceDtoReading, IdentityIsIdDomainRuntimeAndVersion) {
    const SourceDto a = SourceDto::fromJson(validSource());
    // Display name and kind lie outside the identity, so changing both leaves the source equal to
    // the first. The hashes have to agree as well, or a QSet could hold the same source twice.
    SourceDto renamed = a;
    renamed.displayName = QStringLiteral("other");
    renamed.kind = QStringLiteral("html");
    SourceDto newer = a;
    newer.version = QStringLiteral("3");
    EXPECT_EQ(a, renamed);
    EXPECT_EQ(qHash(a), qHash(renamed));
    EXPECT_NE(a, newer);
    // Three go in and two remain: renamed falls together with a, while the version "3" keeps newer
    // apart.
    EXPECT_EQ((QSet<SourceDto>{a, renamed, newer}).size(), 2);
}

// Absent, null and numeric values share one message, so the reply rows mix all three. In the
// second row url is present but null, and the expected text is: missing or non-string field "url".
TEST(ReplyRecords, RequiredTextsNameTheMissingKey) {
    struct Case {
        std::function<void(const EngineJson &)> read;
        const char *reply;
        const char *missing;
    };
    // The lambdas discard the record they read, since only the thrown message matters. Wrapping
    // them in one function type lets a single loop cover readers with different return types.
    const std::vector<Case> cases = {
        {[](const EngineJson &j) { PreparedStream::fromJson(j); }, R"({"sourceId":"s","url":"u"})", "upstreamUrl"},
        {[](const EngineJson &j) { PreparedStream::fromJson(j); }, R"({"sourceId":"s","url":null,"upstreamUrl":"x"})", "url"},
        {[](const EngineJson &j) { SelectionOutcome::fromJson(j); }, R"({"sourceId":"s","url":"u","upstreamUrl":5})", "upstreamUrl"},
        {[](const EngineJson &j) { ProxySessionHandle::fromJson(j); }, R"({"sessionId":"s"})", "localUrl"},
        {[](const EngineJson &j) { IptvChannelDto::fromJson(j); }, R"({"id":"1","streamUrl":"u"})", "name"},
        {[](const EngineJson &j) { SyncDomainResult::fromJson(j); }, R"({"ok":true})", "domain"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatErrorOf([&] { c.read(json(c.reply)); }),
                  QStringLiteral("missing or non-string field \"%1\"").arg(QLatin1String(c.missing)))
            << c.reply;
    }
}

TEST(ReplyRecords, OptionalFieldsReadTheirOwnShapeOnly) {
    // Header values are converted where other fields are not: 5, null and true become the texts
    // "5", "null" and "true", so no header is lost. The numeric sessionId gets no such conversion
    // and reads as unset.
    const PreparedStream p = PreparedStream::fromJson(
        json(R"({"sourceId":"s","url":"u","upstreamUrl":"x","headers":{"a":5,"b":null,"c":"t","d":true},"sessionId":7})"));
    EXPECT_EQ(p.headers, (TextMap{{QStringLiteral("a"), QStringLiteral("5")},
                                  {QStringLiteral("b"), QStringLiteral("null")},
                                  {QStringLiteral("c"), QStringLiteral("t")},
                                  {QStringLiteral("d"), QStringLiteral("true")}}));
    EXPECT_EQ(p.sessionId, std::nullopt);
    // An array in place of the headers object gives an empty map, not an error. The empty url also
    // passes, because a required text must be present and be a string but may have no characters.
    EXPECT_TRUE(PreparedStream::fromJson(json(R"({"sourceId":"s","url":"","upstreamUrl":"x","headers":[1]})")).headers.isEmpty());

    // Near misses fall back to defaults: 1 is not a boolean, "9" is not a number, and 720.0 is not
    // an integer, so height stays unset. The last rule matches the one for a source's priority.
    const SelectionOutcome o = SelectionOutcome::fromJson(
        json(R"({"sourceId":"s","url":"u","upstreamUrl":"x","degraded":1,"bytesPerSec":"9","height":720.0})"));
    EXPECT_FALSE(o.degraded);
    EXPECT_EQ(o.bytesPerSec, 0.0);
    EXPECT_EQ(o.height, std::nullopt);
    EXPECT_EQ(SelectionOutcome::fromJson(json(R"({"sourceId":"s","url":"u","upstreamUrl":"x","bytesPerSec":12.5})")).bytesPerSec, 12.5);

    const IptvChannelDto c = IptvChannelDto::fromJson(
        json(R"({"id":"1","name":"N","streamUrl":"u","logoUrl":"l","group":"News","channelNumber":"7","headers":{"UA":"x"}})"));
    EXPECT_EQ(c.group, QStringLiteral("News"));
    EXPECT_EQ(c.channelNumber, QStringLiteral("7"));
    EXPECT_EQ(c.logoUrl, QStringLiteral("l"));
    // Channel equality ignores the name, so a renamed channel still compares equal to the one it
    // was copied from.
    IptvChannelDto sameChannel = c;
    sameChannel.name = QStringLiteral("Renamed");
    EXPECT_EQ(c, sameChannel);

    // The text "true" does not count as success, and 3.5 is not cut down to revision 3 but left
    // unset. The error text is read independently of both.
    const SyncDomainResult d = SyncDomainResult::fromJson(json(R"({"domain":"vod","ok":"true","revision":3.5,"error":"e"})"));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.revision, std::nullopt);
    EXPECT_EQ(d.error, QStringLiteral("e"));
}

TEST(StreamVariantDtoJson, OptionalMembersAppearOnlyWhenSetInFixedOrder) {
    StreamVariantDto v{QStringLiteral("s"), QStringLiteral("u"), {{QStringLiteral("Referer"), QStringLiteral("r")}}};
    // The comparison is on the dumped text, so member order is part of the check. The rank is
    // written even at its default of 0, while the unset members leave no null behind.
    EXPECT_EQ(v.toJson().dump(), R"({"sourceId":"s","url":"u","headers":{"Referer":"r"},"priorityRank":0})");
    v.height = 1080;
    v.declaredBandwidthBps = 5000000;
    v.priorityRank = 2;
    v.proxyDecoderId = QStringLiteral("hls-aes");
    v.proxyParams = json(R"({"k":1})");
    // Height and bandwidth land between headers and the rank, not at the end, although they were
    // set later. The decoder parameters are nested as an object, not as quoted text.
    EXPECT_EQ(v.toJson().dump(),
              R"({"sourceId":"s","url":"u","headers":{"Referer":"r"},"height":1080,"declaredBandwidthBps":5000000,)"
              R"("priorityRank":2,"proxyDecoderId":"hls-aes","proxyParams":{"k":1}})");
}

TEST(RecordText, EveryRecordHasItsTextForm) {
    const SourceDto s = SourceDto::fromJson(validSource());
    const PreparedStream p{QStringLiteral("s"), QStringLiteral("u"), {}, QStringLiteral("id")};
    // The initializer stops at the degraded flag, so the remaining members keep their defaults and
    // the text reads "proxied: false".
    const SelectionOutcome o{QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("x"), true};
    const ProxySessionHandle h{QStringLiteral("id"), QStringLiteral("http://l")};
    const StreamVariantDto v{QStringLiteral("s"), QStringLiteral("u")};
    const SyncDomainResult d{QStringLiteral("vod"), true, 4};
    // The second entry names only its domain, which pins the default text: ok is false and an
    // unset revision prints as null. The outer text repeats each entry's own form, joined by a
    // comma and a space.
    const SyncAllResult all{{d, SyncDomainResult{QStringLiteral("sports")}}};
    const IptvChannelDto c{QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("u"), {}, QStringLiteral("G")};
    const std::vector<std::pair<QString, const char *>> cases = {
        {s.toString(), "SourceDto(id: a, domain: vod, kind: video, runtime: wasm)"},
        {p.toString(), "PreparedStream(sourceId: s, url: u, proxied: true)"},
        {o.toString(), "SelectionOutcome(sourceId: s, url: u, degraded: true, proxied: false)"},
        {h.toString(), "ProxySessionHandle(sessionId: id, localUrl: http://l)"},
        {v.toString(), "StreamVariantDto(sourceId: s, url: u, height: null)"},
        {d.toString(), "SyncDomainResult(domain: vod, ok: true, revision: 4)"},
        {all.toString(), "SyncAllResult(domains: [SyncDomainResult(domain: vod, ok: true, revision: 4), "
                         "SyncDomainResult(domain: sports, ok: false, revision: null)])"},
        {c.toString(), "IptvChannelDto(id: 1, name: N, group: G)"},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(text, QString::fromUtf8(expected));
    EXPECT_EQ(wireName(TavroSelectionSpeed::fast), QStringLiteral("fast"));
    EXPECT_EQ(wireName(TavroSelectionSpeed::balanced), QStringLiteral("balanced"));
    EXPECT_EQ(wireName(TavroSelectionSpeed::thorough), QStringLiteral("thorough"));
}

} // namespace
} // namespace tavro::app
