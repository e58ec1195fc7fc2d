#pragma once
// A container wired with fakes, for tests of services and view models:
//
//   FakeApp app;
//   MyViewModel vm(app.container);
//   app.time->advance(2400);
//   EXPECT_EQ(app.log->linesStartingWith("[main] ").size(), 1);
//   EXPECT_EQ(app.navigator->topName(), "player");   // pages pushed through app.container.navigator()
//
// The configuration starts empty (every outside service off, so nothing reaches the internet); a test
// sets the addresses it serves before it builds the services that read them:
//   *app.config = app.config->withEdgeBaseUrl(server.origin());

#include "core/app_container.h"
#include "core/testing/fake_navigator.h"
#include "core/testing/fake_time.h"

#include <memory>

namespace tavro::app::testing {

struct FakeApp {
    std::shared_ptr<TestLogSink> log = std::make_shared<TestLogSink>();
    std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
    std::shared_ptr<FakeFrameScheduler> frames = std::make_shared<FakeFrameScheduler>();
    std::shared_ptr<MotionPolicy> motion = std::make_shared<MotionPolicy>();
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>();
    std::shared_ptr<FakeNavigator> navigator = std::make_shared<FakeNavigator>(Logger(log), *motion, *frames, *time);
    AppContainer container{AppServices{.logSink = log,
                                       .clock = time,
                                       .timers = time,
                                       .frames = frames,
                                       .workers = {},
                                       .motion = motion,
                                       .config = config,
                                       .navigator = navigator}};
};

} // namespace tavro::app::testing
