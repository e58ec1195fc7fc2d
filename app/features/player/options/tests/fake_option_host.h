/*
 * Stands in for the player behind the popup's model, so tests can read back what the model asked
 * for. The model reads `in` and `state` through the getters, and an operation it calls leaves one
 * line in `calls`, in calling order. Whatever goes through update or setPopup then runs the stored
 * callback before returning, so the model hears of the change at once. The functions below the
 * class build small tracks, episodes and inputs whose values the tests can predict.
 */
#pragma once
// The player as the option popup sees it, scripted: inputs the test sets, the popup state kept here, and
// every operation the popup asks for written down ("switchSource(2)"). Like the session, applying a
// subtitle track and switching the audio rendition close the popup, and the delay moves by half seconds.

#include "features/player/options/player_option_popup_model.h"

#include <QStringList>

#include <algorithm>

namespace tavro::app::testing {

class FakeOptionHost final : public PlayerOptionHost {
public:
    PlayerOptionInputs in;
    PlayerPopupState state;
    QStringList calls;

    // Changes the inputs and tells the popup.
    void update(const std::function<void(PlayerOptionInputs &)> &change) {
        change(in);
        if (m_changed) m_changed();
    }

    PlayerOptionInputs inputs() const override { return in; }
    PlayerPopupState popup() const override { return state; }
    void setPopup(PlayerPopupState popup) override {
        state = std::move(popup);
        if (m_changed) m_changed();
    }
    // There is one slot: a later callback replaces the earlier one. It is empty until the first
    // call, which is why update and setPopup test it before calling.
    void setChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

    void applySubtitleTrack(std::optional<SubtitleTrack> track) override {
        calls.append(QStringLiteral("applySubtitleTrack(%1)").arg(track ? track->id : QStringLiteral("off")));
        // Stored before setPopup notifies, so the callback sees the new track and the closed popup
        // together.
        in.selectedSubtitle = track;
        setPopup({});
    }
    void nudgeSubtitleOffset(int steps) override {
        calls.append(QStringLiteral("nudgeSubtitleOffset(%1)").arg(steps));
        // Going through update makes the popup rebuild its rows with the new delay. An offset of
        // 1000 with -2 steps becomes 0, and 29800 with one step stops at 30000.
        update([&](PlayerOptionInputs &i) { i.subtitleOffsetMs = std::clamp<qint64>(i.subtitleOffsetMs + steps * 500, -30000, 30000); });
    }
    // This and the next three only write the call down and leave the popup state alone, so a popup
    // found closed afterwards was closed by the model.
    void reselectFastestStream() override { calls.append(QStringLiteral("reselectFastestStream()")); }
    void switchAnimeAudioMode(const QString &mode) override { calls.append(QStringLiteral("switchAnimeAudioMode(%1)").arg(mode)); }
    void switchSource(int index) override { calls.append(QStringLiteral("switchSource(%1)").arg(index)); }
    void switchResolution(int height) override { calls.append(QStringLiteral("switchResolution(%1)").arg(height)); }
    void switchHlsAudioTrack(int index) override {
        calls.append(QStringLiteral("switchHlsAudioTrack(%1)").arg(index));
        setPopup({});
    }
    void switchEpisode(int index) override { calls.append(QStringLiteral("switchEpisode(%1)").arg(index)); }

private:
    std::function<void()> m_changed;
};

// Fixture pieces.
inline SubtitleTrack subtitleTrack(const QString &id, const QString &language, bool isDefault = false) {
    SubtitleTrack t;
    t.id = id;
    t.source = QStringLiteral("tsdb");
    t.language = language;
    t.label = language;
    t.url = QStringLiteral("https://subs.example/") + id + QStringLiteral(".vtt");
    t.format = QStringLiteral("vtt");
    t.isDefault = isDefault;
    return t;
}

inline HlsAudioTrack audioTrack(int index, const QString &language, const QString &name) {
    HlsAudioTrack t;
    t.index = index;
    t.language = language;
    t.name = name;
    return t;
}

// Episode i sits at index i - 1 with id 100 + i. The names are the generic "Episode 3" form, which
// the popup's labels don't repeat as a name of its own.
inline QList<TvEpisode> seasonOf(int count, int season = 1) {
    QList<TvEpisode> episodes;
    for (int i = 1; i <= count; ++i) {
        TvEpisode e;
        e.id = 100 + i;
        e.seasonNumber = season;
        e.episodeNumber = i;
        e.name = QStringLiteral("Episode %1").arg(i);
        episodes.append(e);
    }
    return episodes;
}

inline PlayerOptionInputs movieInputs(QStringList sources = {QStringLiteral("Vevara")}) {
    PlayerOptionInputs in;
    in.mediaType = QStringLiteral("movie");
    in.sourceLabels = std::move(sources);
    return in;
}

} // namespace tavro::app::testing
