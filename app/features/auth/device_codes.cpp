/*
 * Formats the sign-in user code and turns server intervals in seconds into bounded timer periods
 * in milliseconds.
 */
#include "features/auth/device_codes.h"

#include <algorithm>

namespace tavro::app {

QString formatSignInUserCode(const QString &userCode) {
    QString code = userCode;
    code.remove(QLatin1Char('-'));
    code = code.trimmed();
    // Counted after the hyphens are gone, so "ABCD-1234" has eight characters and shows as "ABCD -
    // 1234".
    if (code.size() != 8) return code;
    return code.left(4) + QStringLiteral(" - ") + code.right(4);
}

int signInPollIntervalMs(int intervalSeconds) {
    const int seconds = intervalSeconds <= 0 ? 3 : std::min(intervalSeconds, kLongestPollSeconds);
    return seconds * 1000;
}

int anilistLinkPollIntervalMs(int intervalSeconds) {
    // 1 gives 2000, 5 gives 5000 and 1000 gives 600000.
    return std::clamp(intervalSeconds, 2, kLongestPollSeconds) * 1000;
}

} // namespace tavro::app
