#pragma once
// One external subtitle track offered for the title being played.

#include <QString>

#include <optional>

namespace tavro::app {

struct SubtitleTrack {
    // "tsdb_<position>_<language>" (subtitle database), "tsuki_<attachment id>_<track number>" (anime
    // archive), or a playback source's own form.
    QString id;
    QString source;    // "tsdb", "tsukihime", or a playback source's id
    QString language;  // a display name; lower-cased once grouped
    QString label;
    QString url;
    QString format;  // "vtt", "srt" or "xz"
    std::optional<QString> referer;
    bool isDefault = false;

    QString toString() const {
        return QStringLiteral("SubtitleTrack(") + label + QStringLiteral(", source: ") + source +
               QStringLiteral(", format: ") + format + QLatin1Char(')');
    }
    friend bool operator==(const SubtitleTrack &, const SubtitleTrack &) = default;
};

} // namespace tavro::app
