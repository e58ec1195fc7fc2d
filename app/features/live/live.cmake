# The live screens: the IPTV channel grid and the sports board (`app_live`, QML module `Tavro.Live`).
# Tests carry the label `live`. Included from app/CMakeLists.txt.

set(LIVE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(app_live STATIC
  ${LIVE_DIR}/live_states.cpp
  ${LIVE_DIR}/live_notifiers.cpp
  ${LIVE_DIR}/live_screen_models.cpp
  ${LIVE_DIR}/live_module.cpp)
target_include_directories(app_live PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(app_live PUBLIC app_playback app_player app_content app_stores app_media app_ui Qt6::Quick PRIVATE tavro_warnings)
qt_add_resources(app_live live_qml PREFIX /tavro/live BASE ${LIVE_DIR}/qml FILES
  ${LIVE_DIR}/qml/TvIptvScreen.qml ${LIVE_DIR}/qml/TvSportsScreen.qml ${LIVE_DIR}/qml/LiveChip.qml
  ${LIVE_DIR}/qml/LiveButton.qml ${LIVE_DIR}/qml/IptvChannelTile.qml ${LIVE_DIR}/qml/SportsEventCard.qml)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_live_tests LABEL live
    SOURCES ${LIVE_DIR}/tests/live_states_test.cpp ${LIVE_DIR}/tests/live_notifiers_test.cpp
    DEPS app_live app_core_testing app_stores_testing Qt6::Test)
  target_compile_options(app_live_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_live_view_tests LABEL live GUI WHOLE
    SOURCES ${LIVE_DIR}/tests/live_screens_view_test.cpp ${LIVE_DIR}/tests/live_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_live app_media_testing app_stores_testing app_core_testing Qt6::Test)
  target_compile_options(app_live_view_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)

  # The live screens on fixture data, as PNG files for review.
  tavro_app_test(NAME app_live_screenshots LABEL screenshots live GUI WHOLE TIMEOUT 300
    SOURCES ${LIVE_DIR}/tests/live_screenshots.cpp ${LIVE_DIR}/tests/live_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_live app_media_testing app_stores_testing app_core_testing Qt6::Test)
  target_compile_definitions(app_live_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_compile_options(app_live_screenshots PRIVATE -UQT_NO_CAST_FROM_ASCII)
  add_dependencies(app_live_screenshots app_theme_fonts)
endif()

# Filtering 50,000 channels while a query is typed, against a plain scan measured in the same run.
if(TARGET app_core_testing)
  tavro_benchmark(NAME app_live_bench SOURCES ${LIVE_DIR}/bench/live_bench.cpp DEPS app_live)
  target_compile_options(app_live_bench PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

# The live screens in the real product against the fixture world (label e2e and live).
if(COMMAND tavro_e2e_test)
  tavro_e2e_test(NAME live_world_e2e SOURCES ${LIVE_DIR}/tests/live_world_e2e_test.cpp LABELS live screenshots)
endif()
