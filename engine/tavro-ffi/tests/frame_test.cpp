#include <gtest/gtest.h>

#include <memory>

#include "frame.hpp"
#include "reply.hpp"
#include "tavro_ffi.h"

using namespace tavro::ffi;

TEST(Redaction, ReplacesUrlsAndCredentialsByteForByte) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"fetch https://cdn.example/a/b?x=1&y=2, then", "fetch <url>, then"},
      {"GET HTTP://a", "GET <url>"},
      {"https://", "<url>"},
      {"at https://\"quoted\"", "at <url>\"quoted\""},
      {"xhttps://host/p rest", "x<url> rest"},
      {"http://a'b", "<url>'b"},
      {"[http://a/b]", "[<url>]"},
      {"{https://a/b}", "{<url>}"},
      {"http://a\vb c", "<url> c"},  // vertical tab is not a delimiter
      {"authorization: Bearer abc.def", "Authorization: <redacted>"},
      {"AUTHORIZATION:bearer\tabc rest", "Authorization: <redacted>"},  // "bearer abc" then "rest" is a second token
      {"Authorization: Basic dXNlcjpwYXNz, next", "Authorization: <redacted>, next"},
      {"Authorization: token", "Authorization: <redacted>"},
      {"Authorization:", "Authorization:"},
      {"Authorization: ", "Authorization: "},
      {"Authorization: ,x", "Authorization: ,x"},
      {"Authorization: Bearer   ", "Authorization: Bearer   "},
      {"Authorization x", "Authorization x"},
      {"Bearer abc", "Bearer <redacted>"},
      {"BEARER\txyz,z", "Bearer <redacted>,z"},
      {"bearerabc", "bearerabc"},
      {"Bearer ", "Bearer "},
      {"Bearer \"x\"", "Bearer \"x\""},
      {"héllo https://ü.example/é ok", "héllo <url> ok"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_message(c.in), c.out) << c.in;
}

// No part of a URL's userinfo, query or fragment may survive, whatever the scheme and whatever
// punctuation a password or a query value holds.
TEST(Redaction, NothingOfUserinfoQueryOrFragmentSurvives) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"fetch https://user:ab,s3cr3t@host/p failed", "fetch <url> failed"},
      {"https://u:pa'ss@host, next", "<url>, next"},
      {"https://u:p}w@host", "<url>"},
      {"https://h/p?a=1,token=s3cr3t&b=2 rest", "<url> rest"},
      {"https://h/p?a='s3cr3t' rest", "<url>' rest"},
      {"https://h/p#frag,s3cr3t", "<url>"},
      {R"({"url":"https://h/p?token=s3cr3t","n":1})", R"({"url":"<url>","n":1})"},
      {"ftp://user:pw@files.example/x", "<url>"},
      {"upstream wss://h.example/socket?key=s3cr3t closed", "upstream <url> closed"},
      {"see rtmp+tls://u:p@h:1935/live, then", "see <url>, then"},
      {"FTP://A", "<url>"},
      {"1ftp://u:s3cr3t@x", "1<url>"},  // a scheme starts with a letter
      {"a://", "<url>"},
      {"scheme: no url", "scheme: no url"},
      {"xhttp://h", "x<url>"},
  };
  for (const auto& c : cases) {
    const std::string redacted = redact_message(c.in);
    EXPECT_EQ(redacted, c.out) << c.in;
    EXPECT_EQ(redacted.find("s3cr3t"), std::string::npos) << c.in;
  }
}

TEST(Envelope, SuccessAndFailureShapesWithSortedKeys) {
  EXPECT_EQ(take(envelope_reply(Json{{"url", "u"}, {"headers", Json::object()}, {"sessionId", nullptr},
                                     {"sourceId", "s"}, {"upstreamUrl", "u"}})),
            R"({"headers":{},"ok":true,"sessionId":null,"sourceId":"s","upstreamUrl":"u","url":"u"})");
  EXPECT_EQ(take(envelope_reply(Json{{"ok", false}, {"a", 1}})), R"({"a":1,"ok":true})");
  EXPECT_EQ(take(envelope_reply(Json::array({1, 2}))), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(take(envelope_reply(Outcome(std::unexpected(std::string("boom \"x\"\n"))))),
            R"({"error":"boom \"x\"\n","ok":false})");
}

TEST(RequestParsing, PolicyAndMessages) {
  EXPECT_EQ(parse_request_json(nullptr).error(), "invalid argument");
  EXPECT_EQ(parse_request_json("\"\xff\"").error(), "invalid argument");
  EXPECT_EQ(parse_request_json("[1").error(), "invalid JSON request");
  EXPECT_EQ(parse_request_json("{} x").error(), "invalid JSON request");
  EXPECT_TRUE(parse_request_json(" 42 \n"));
  EXPECT_EQ((*parse_request_json(R"({"a":1,"a":2})"))["a"], 2);

  const Json request = *parse_request_json(R"({"s":"x","e":"","n":5})");
  EXPECT_EQ(*required_string(request, "s"), "x");
  for (std::string_view key : {"e", "n", "absent"})
    EXPECT_EQ(required_string(request, key).error(), "missing or empty \"" + std::string(key) + "\"");
  EXPECT_EQ(required_string(Json::array(), "sourceId").error(), "missing or empty \"sourceId\"");
  EXPECT_FALSE(optional_string(request, "n"));
}

TEST(PanicBarrier, ExceptionsBecomeInternalPanic) {
  EXPECT_EQ(take(envelope_export([]() -> Outcome { throw std::runtime_error("x"); })),
            R"({"error":"internal panic","ok":false})");
  EXPECT_EQ(status_export([]() -> std::int32_t { throw 1; }), -3);
}
