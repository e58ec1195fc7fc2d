/*
 * Attaches a stored validator to a request and reads the next one from the response, converting
 * between text and UTF-8 bytes.
 */
#include "content/common/conditional_get.h"

namespace tavro::app {

void addIfNoneMatch(HttpRequest &request, const std::optional<QString> &etag) {
    if (etag && !etag->isEmpty()) request.headers.append({QByteArrayLiteral("If-None-Match"), etag->toUtf8()});
}

std::optional<QString> responseEtag(const HttpResponse &response) {
    for (const auto &[name, value] : response.headers) {
        if (name.compare("etag", Qt::CaseInsensitive) == 0) {
            // The first ETag header decides, even when it is empty.
            if (value.isEmpty()) return std::nullopt;
            return QString::fromUtf8(value);
        }
    }
    return std::nullopt;
}

} // namespace tavro::app
