#pragma once
// The names users see for servers, and the small playback preference helpers.
//
// The engine lists its sources under technical ids; every video source is shown under the name of a god
// from a fixed table (SourceIdentity), so the same server always reads the same. Which identities a
// title offers follows the engine's list (enabled video sources of the media type, by ascending
// priority), with fixed fall-back lists when the engine offers none.

#include "core/models/app_settings.h"
#include "tavro_engine/engine_records.h"
#include "ui/focus/back_event_gate.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace tavro::app {

struct SourceIdentity {
    QString id;     // the engine source id
    QString label;  // the name shown
    friend bool operator==(const SourceIdentity &, const SourceIdentity &) = default;
};

// The 34 identities, in table order; each label is its id with a capital first letter.
std::span<const SourceIdentity> sourceIdentityTable();
// The table's identity of `id` (exact match), if any.
std::optional<SourceIdentity> tableIdentity(const QString &id);

// Whether the engine can run a source's required plugin decoder.
using DecoderTest = std::function<bool(const QString &decoderId)>;

// The identities a film, series or drama offers: the enabled "video" sources of `mediaType` whose decoder
// (if any) passes `decoderAvailable` (passes when no test is given), by ascending priority (ties keep
// the engine's order), "rerezo" only with `includeRerezo`; an engine source outside the table keeps its
// display name. With no passing source: rerezo (with `includeRerezo`), dezo, vevara, razidere.
QList<SourceIdentity> availableSourceIdentities(bool includeRerezo, const QList<SourceDto> &sources = {},
                                                const QString &mediaType = QStringLiteral("movie"),
                                                const DecoderTest &decoderAvailable = {});
// The same for anime (no rerezo rule); fall-back artemis, demeter, hestia, dionysus.
QList<SourceIdentity> availableAnimeSourceIdentities(const DecoderTest &decoderAvailable,
                                                     const QList<SourceDto> &sources);

// The display name of a stored preferred subtitle server ("Server 1" … kept, older names mapped to
// identities, anything else "Olympian").
QString vidaruServerAlias(const std::optional<QString> &storedValue);

// The key of the player's session source memory.
enum class MediaCategory { movie, tv, anime, sports, asianDrama };
// "movie", "tv", "anime", "sports", "asian_drama"; other media types have no category.
std::optional<MediaCategory> mediaCategoryFor(const QString &mediaType);
// "MediaCategory.<member>"
QString textForm(MediaCategory category);
// "SearchScope.<member>"
QString textForm(SearchScope scope);

// How many variant enumerations the race runs at once: the processor count clamped to 6…16 on a
// television, 16…48 on a desktop (a count below 1 counts as the lower bound).
int enumerationConcurrencyFor(int processorCount, ui::DeviceTier tier);

} // namespace tavro::app
