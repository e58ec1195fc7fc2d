// Renders the race dialog over a player frame at each stage of a race over three sources (searching,
// speed test, winner, degraded), dark and light, plus the header without a title and the dialog in
// Vietnamese, to PNG files in the build folder (`make screenshots`).

#include "features/common/testing/scene_support.h"
#include "features/player/race/tests/race_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::RaceScene;
using testing::raceProgress;
using S = SourceProbeStatus;

struct Stage {
    const char *name;
    StreamSelectionProgress progress;
};

const std::vector<Stage> &stages() {
    static const std::vector<Stage> all{
        {"searching", raceProgress(StreamSelectionStage::discovering, 1, 3,
                                   {{"Rerezo", S::ready}, {"Dezo", S::probing}, {"Vevara", S::probing}}, QString("Dezo"))},
        {"probing", raceProgress(StreamSelectionStage::probing, 0, 7, {{"Rerezo", S::ready}, {"Dezo", S::ready}, {"Vevara", S::failed}})},
        {"winner", raceProgress(StreamSelectionStage::verifying, 7, 7, {{"Rerezo", S::ready}, {"Dezo", S::ready}, {"Vevara", S::failed}})},
        {"degraded", raceProgress(StreamSelectionStage::verifying, 2, 2, {{"Rerezo", S::ready}, {"Dezo", S::failed}, {"Vevara", S::failed}})},
    };
    return all;
}

class RaceScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), dir()); }
    static QString dir() { return QStringLiteral(TAVRO_SCREENSHOT_DIR); }

    // Opens the dialog with the title's backdrop and waits for the pictures.
    static void show(RaceScene &s, FastestStreamDialog dialog) {
        if (!dialog.backdropUrl) dialog.backdropUrl = s.images.backdropUrl(42);
        s.open(std::move(dialog));
        testing::waitUntil([&] { return s.loader->stats().decoded >= 2; }, 5000);
        s.app().time->advance(600);  // the ambient phase at a quarter turn
        s.frame();
        testing::waitUntil([] { return false; }, 100);
    }
    // After a progress: the bar, steps and cards finish their transitions (they run on the animation
    // clock, not on the test's fake time).
    static void save(RaceScene &s, const QString &name) {
        s.frame();
        testing::waitUntil([] { return false; }, 450);
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), dir(), name));
    }
};

TEST_F(RaceScreenshots, EveryStageDarkAndLight) {
    for (bool dark : {true, false}) {
        for (const Stage &stage : stages()) {
            RaceScene s({.dark = dark, .reduceMotion = false});
            show(s, {.title = "The Long Night Train", .subtitle = "S1 · E3 — Crossing", .targetHeight = 1080});
            s.selector->reportProgress(stage.progress);
            save(s, QStringLiteral("race_%1_%2").arg(QLatin1String(stage.name), dark ? "dark" : "light"));
        }
    }
}

TEST_F(RaceScreenshots, WithoutTitleReducedMotionAndVietnamese) {
    {
        RaceScene s({.reduceMotion = true});
        show(s, {.title = "", .backdropUrl = QString("https://placeholder.example/500x281"), .targetHeight = 0});
        s.selector->reportProgress(stages()[0].progress);
        save(s, "race_untitled_reduced_motion");
    }
    {
        RaceScene s({.preset = ui::AppThemePreset::kineticHub, .reduceMotion = false, .locale = "vi"});
        show(s, {.title = "Chuyến tàu đêm dài", .subtitle = "S1 · E3", .targetHeight = 720});
        s.selector->reportProgress(stages()[1].progress);
        save(s, "race_probing_kinetic_vi");
    }
    {
        RaceScene s({.reduceMotion = false, .size = {640, 480}});
        show(s, {.title = "The Long Night Train", .targetHeight = 1080});
        s.selector->reportProgress(stages()[0].progress);
        save(s, "race_searching_small_window");
    }
}

} // namespace
} // namespace tavro::app
