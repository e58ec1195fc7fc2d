# The fastest-stream race (StreamSelector) and its dialog (FastestStreamDialog, QML module `Tavro.Race`).
# Tests carry the label `race`. Callers (the players) link `app_race`; it links `app_playback` for the
# variant ordering and the race's concurrency.

set(RACE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(app_race STATIC
  ${RACE_DIR}/stream_selector.cpp
  ${RACE_DIR}/fastest_stream_dialog.cpp
  ${RACE_DIR}/race_painting.cpp
  ${RACE_DIR}/race_module.cpp)
target_include_directories(app_race PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(app_race PUBLIC app_playback app_media app_ui Qt6::Quick PRIVATE tavro_warnings)
qt_add_resources(app_race race_qml PREFIX /tavro/race BASE ${RACE_DIR}/qml FILES
  ${RACE_DIR}/qml/FastestStreamDialog.qml ${RACE_DIR}/qml/SourceTelemetryCard.qml)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_race_tests LABEL race
    SOURCES ${RACE_DIR}/tests/stream_selector_test.cpp ${RACE_DIR}/tests/fastest_stream_dialog_test.cpp
    DEPS app_race app_core_testing app_net_testing Qt6::Test)
  target_compile_options(app_race_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_race_dialog_tests LABEL race GUI
    SOURCES ${RACE_DIR}/tests/fastest_stream_dialog_view_test.cpp ${RACE_DIR}/tests/race_scene.h ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_race app_shell app_media_testing app_core_testing app_net_testing Qt6::Test)
  target_compile_options(app_race_dialog_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)

  # The dialog at each stage of a race, dark and light, as PNG files for review.
  tavro_app_test(NAME app_race_screenshots LABEL screenshots race GUI WHOLE
    SOURCES ${RACE_DIR}/tests/fastest_stream_dialog_screenshots.cpp ${RACE_DIR}/tests/race_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_race app_shell app_media_testing app_core_testing app_net_testing Qt6::Test)
  target_compile_definitions(app_race_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_compile_options(app_race_screenshots PRIVATE -UQT_NO_CAST_FROM_ASCII)
  add_dependencies(app_race_screenshots app_theme_fonts)
endif()

# A race over 40 sources × 6 variants in fake time: the race's own cost per variant, and at twice the
# variants and twice the sources.
if(TARGET app_core_testing)
  tavro_benchmark(NAME app_race_bench SOURCES ${RACE_DIR}/bench/race_bench.cpp DEPS app_race app_core_testing)
endif()
