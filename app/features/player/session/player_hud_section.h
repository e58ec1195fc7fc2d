#pragma once
// The sections of the player's option choices, in the order every player shows them: subtitles, server,
// resolution, audio, episodes. The television popup and the touch layout's sheet both use them.

#include <QString>

#include <array>
#include <optional>

namespace tavro::app {

enum class PlayerHudSection { subtitles, server, resolution, audio, episodes };

inline constexpr std::array kPlayerHudSections{PlayerHudSection::subtitles, PlayerHudSection::server,
                                               PlayerHudSection::resolution, PlayerHudSection::audio,
                                               PlayerHudSection::episodes};

// The section's member name ("subtitles", "server" …), as views key their controls.
inline QString playerHudSectionName(PlayerHudSection section) {
    switch (section) {
    case PlayerHudSection::subtitles: return QStringLiteral("subtitles");
    case PlayerHudSection::server: return QStringLiteral("server");
    case PlayerHudSection::resolution: return QStringLiteral("resolution");
    case PlayerHudSection::audio: return QStringLiteral("audio");
    case PlayerHudSection::episodes: return QStringLiteral("episodes");
    }
    return {};
}

inline std::optional<PlayerHudSection> playerHudSectionFromName(const QString &name) {
    for (PlayerHudSection section : kPlayerHudSections)
        if (playerHudSectionName(section) == name) return section;
    return std::nullopt;
}

} // namespace tavro::app
