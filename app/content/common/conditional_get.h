#pragma once
// ETag revalidation of a cached document: the validator goes out as If-None-Match, a 304 answer means
// "what you hold is still current", and a new validator comes back in the response's ETag header.

#include "core/net/http_client.h"

#include <QString>

#include <optional>

namespace tavro::app {

inline constexpr int kHttpNotModified = 304;

// Adds "If-None-Match" when there is a non-empty validator to send.
void addIfNoneMatch(HttpRequest &request, const std::optional<QString> &etag);

// The response's ETag header (any letter case), or nothing when it is absent or empty.
std::optional<QString> responseEtag(const HttpResponse &response);

inline bool isNotModified(const HttpResponse &response) { return response.statusCode == kHttpNotModified; }

} // namespace tavro::app
