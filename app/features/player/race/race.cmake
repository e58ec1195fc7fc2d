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

# The race end to end: the real engine library with a signed catalogue of three sources (the world's
# resolver and vault decoder), inside the test network namespace with fast, slow and black-hole hosts.
if(TAVRO_BUILD_TESTS AND TARGET tavro_world_plugins)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env TAVRO_NETNS_HOSTS=${RACE_DIR}/tests/race_hosts
      ${TAVRO_NETNS_EMULATOR})
  tavro_app_test(NAME app_race_engine_system_tests LABEL race TIMEOUT 180
    SOURCES ${RACE_DIR}/tests/race_engine_system_test.cpp
    DEPS app_race tavro_ota_test_support tavro_test_net tavro_ffi tavro_base)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
  add_dependencies(app_race_engine_system_tests tavro_test_pki tavro_world_plugins tavro_world_media)
  target_include_directories(app_race_engine_system_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/world/plugins)
  set_target_properties(app_race_engine_system_tests PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:tavro_ffi>")
  # The world's build outputs (tests/world/CMakeLists.txt): its plugins and the streams it made.
  target_compile_definitions(app_race_engine_system_tests PRIVATE
    TAVRO_WORLD_PLUGIN_DIR="${PROJECT_BINARY_DIR}/tests/world/plugins"
    TAVRO_WORLD_MEDIA_DIR="${PROJECT_BINARY_DIR}/tests/world/media"
    TAVRO_CATALOGUE_KEY_FILE="${TAVRO_CATALOGUE_KEY_FILE}"
    TAVRO_CATALOGUE_KEY_ID="${TAVRO_CATALOGUE_KEY_ID}")
  target_compile_options(app_race_engine_system_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

# A race over 40 sources × 6 variants in fake time: the race's own cost per variant, and at twice the
# variants and twice the sources.
if(TARGET app_core_testing)
  tavro_benchmark(NAME app_race_bench SOURCES ${RACE_DIR}/bench/race_bench.cpp DEPS app_race app_core_testing)
endif()
