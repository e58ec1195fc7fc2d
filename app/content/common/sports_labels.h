#pragma once
// The small text helpers sports sources label themselves with.

#include <QString>

namespace tavro::app {

// The trimmed quality text when it names a known quality (4k, 2160p, fhd, 1080p, 720p, hd, 540p, sd in any
// letter case; kept as written), else "HD".
QString sportsQualityLabel(const QString &quality);

// The display identity of the outside sports-stream site a provider label names; "Olympian" for any other.
QString sportsProviderAlias(const QString &providerLabel);

} // namespace tavro::app
