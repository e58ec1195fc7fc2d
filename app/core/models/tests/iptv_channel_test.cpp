/*
 * Checks an IPTV channel's conversion to and from a JSON map, its equality and its text form.
 * Reading is forgiving: values of another type are turned into text, and unusable ones are dropped
 * or replaced by defaults, without failing the channel.
 */
#include "core/models/iptv_channel.h"

#include <gtest/gtest.h>

using namespace tavro::app;

TEST(IptvChannel, JsonRoundTripKeepsEveryField) {
    IptvChannel c;
    c.id = QStringLiteral("chan-a");
    c.name = QStringLiteral("Channel One");
    c.streamUrl = QStringLiteral("https://s/1.m3u8");
    c.logoUrl = QStringLiteral("https://s/logo.png");
    c.group = QStringLiteral("News");
    c.headers = {{QStringLiteral("User-Agent"), QStringLiteral("UA")}};
    const QVariantMap json = c.toJson();
    // The unset channel number is still written, as a null value, so the map has its seven keys
    // whatever the channel holds.
    EXPECT_EQ(json.size(), 7);
    EXPECT_TRUE(json.value(QStringLiteral("channelNumber")).isNull());
    // The plain equality operator ignores the name, so the round trip needs the comparison that
    // covers the fields.
    EXPECT_TRUE(IptvChannel::fromJson(json).sameFields(c));
}

TEST(IptvChannel, FromJsonIsLenient) {
    const QVariantMap json{
        {QStringLiteral("id"), qint64(5)},
        {QStringLiteral("streamUrl"), QStringLiteral("u")},
        {QStringLiteral("group"), QString()},
        {QStringLiteral("channelNumber"), 2.0},
        {QStringLiteral("headers"), QVariantMap{{QString(), QStringLiteral("x")},
                                                {QStringLiteral("A"), QVariant()},
                                                {QStringLiteral("B"), qint64(1)}}},
    };
    const IptvChannel c = IptvChannel::fromJson(json);
    EXPECT_EQ(c.id, QStringLiteral("5"));
    EXPECT_EQ(c.name, QString());
    EXPECT_EQ(c.group, QStringLiteral("Uncategorized"));
    // A floating-point number keeps its decimal part as text, so 2.0 reads as "2.0", while the
    // integer id 5 reads as "5".
    EXPECT_EQ(c.channelNumber, QStringLiteral("2.0"));
    EXPECT_FALSE(c.logoUrl);
    // The entry with an empty name and the one with a null value are dropped; the integer 1 is
    // kept as text.
    EXPECT_EQ(c.headers, (QMap<QString, QString>{{QStringLiteral("B"), QStringLiteral("1")}}));
    // headers that are not an object are ignored
    EXPECT_TRUE(IptvChannel::fromJson({{QStringLiteral("headers"), QStringLiteral("x")}}).headers.isEmpty());
}

TEST(IptvChannel, EqualityAndText) {
    IptvChannel a;
    a.id = QStringLiteral("i");
    a.streamUrl = QStringLiteral("u");
    a.name = QStringLiteral("One");
    IptvChannel b = a;
    b.name = QStringLiteral("Two");
    EXPECT_EQ(a, b);
    // Equal channels must hash alike, or a hash container could hold the same channel twice after
    // a rename.
    EXPECT_EQ(qHash(a), qHash(b));
    b.streamUrl = QStringLiteral("v");
    EXPECT_NE(a, b);
    a.headers = {{QStringLiteral("Referer"), QStringLiteral("r")}};
    EXPECT_EQ(a.toString(), QStringLiteral("IptvChannel(id: i, name: One, streamUrl: u, logoUrl: null, group: Uncategorized, "
                                           "channelNumber: null, headers: {Referer: r})"));
}
