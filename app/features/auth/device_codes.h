#pragma once
// How the sign-in and AniList link screens show a device code and how often they poll for it.

#include <QString>

namespace tavro::app {

// The longest wait between two polls, whatever a server asks for (a larger value would only leave the
// screen silent, and the product of seconds and 1000 must stay within a timer's range).
inline constexpr int kLongestPollSeconds = 600;

// The user code of the account sign-in: every "-" removed and trimmed; eight characters are shown as
// two groups of four joined by " - ", any other length as they are.
QString formatSignInUserCode(const QString &userCode);
// The account sign-in polls at the grant's interval, or every 3 s for an interval of 0 or less.
int signInPollIntervalMs(int intervalSeconds);
// The AniList link polls at the grant's interval, but at least every 2 s.
int anilistLinkPollIntervalMs(int intervalSeconds);

} // namespace tavro::app
