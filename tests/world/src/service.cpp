/*
 * Turns raw request text into decoded values and builds the replies that the services return. A
 * query is cut into pairs and a path into segments before anything is percent-decoded, so an
 * encoded separator stays inside its value. Numbers go through one strict parser, and bad input
 * comes back as an empty optional or a null JSON value instead of an exception. The reply helpers
 * set the content type, and the 404 is built on the JSON one.
 */
#include "service.hpp"

#include <charconv>

namespace tavro::world {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes in one pass and never rescans its output, so "%2541" becomes "%41" and not "A". A
// percent sign without two hex digits after it is kept as it stands.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Works on bytes, so a multi-byte UTF-8 character becomes several escapes and a space becomes
// "%20". The loop variable is unsigned because a negative char would index outside the digit
// table.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Query::Query(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The rest is advanced before the empty-pair check, so "a=1&&b=2" skips the gap and the loop
    // still ends.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Only the first equals sign separates, so "a=b=c" stores "b=c" under "a". A name without one
    // gets an empty value. Repeated names are all kept, but a lookup returns just one of them and
    // callers should not rely on which.
    m_values.emplace(percent_decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1)));
  }
}

std::optional<std::string> Query::get(std::string_view name) const {
  const auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

// The fallback applies only when the name is absent; a name present with an empty value returns
// the empty string.
std::string Query::value(std::string_view name, std::string_view fallback) const {
  return get(name).value_or(std::string(fallback));
}

std::optional<long long> Query::integer(std::string_view name) const {
  const auto text = get(name);
  if (!text) return std::nullopt;
  return to_integer(*text);
}

std::optional<long long> to_integer(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12a", " 12", "+12" and values too large for long long all
  // give nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // A plus stays a plus in a path, unlike in a query. "/a//b%2Fc/" gives {"a", "b/c"}.
    if (!part.empty()) out.push_back(percent_decode(part, false));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final piece is also stored; the
  // size test comes first and keeps text[i] in range.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

FixtureResponse json_reply(const Json& body, unsigned status) {
  return FixtureResponse{status, {{"Content-Type", "application/json; charset=utf-8"}}, body.dump()};
}

FixtureResponse text_reply(std::string body, std::string_view content_type, unsigned status) {
  return FixtureResponse{status, {{"Content-Type", std::string(content_type)}}, std::move(body)};
}

FixtureResponse bytes_reply(std::shared_ptr<const std::string> body, std::string_view content_type) {
  FixtureResponse r{200, {{"Content-Type", std::string(content_type)}}, {}};
  // The bytes travel as a shared pointer and the ordinary body stays empty, so large files are not
  // copied for each reply.
  r.shared_body = std::move(body);
  return r;
}

FixtureResponse not_found() { return json_reply({{"error", "not found"}}, 404); }

std::optional<std::string> bearer(const FixtureRequest& request) {
  const auto value = request.header("Authorization");
  // The prefix is seven characters including its space and is matched case-sensitively. A header
  // with nothing after it counts as no token.
  if (!value || value->size() <= 7 || value->compare(0, 7, "Bearer ") != 0) return std::nullopt;
  return value->substr(7);
}

Json json_body(const FixtureRequest& request) {
  // Parsing without exceptions marks bad input as discarded, which is turned into null here.
  // Callers must check is_object() before reading fields.
  Json body = Json::parse(request.body, nullptr, false);
  return body.is_discarded() ? Json() : body;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint32_t stable_hash(std::string_view text) {
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char c : text) {
    // The XOR comes before the multiplication, and unsigned overflow wraps modulo 2^32. Changing
    // the order or the byte type would change every stored pick, and an empty text returns the
    // starting value.
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace tavro::world
