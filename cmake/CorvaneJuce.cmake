# JUCE 8 comes from Debian 13's module packages, unpacked by scripts/fetch-juce into .deps/juce.
# Only the module sources and the CMake helpers are used: the packaged juceaide and helper binaries
# are built against a newer C library, so nothing here may need them.
set(CORVANE_JUCE_ROOT "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "Unpacked JUCE 8 module packages")
file(GLOB CORVANE_JUCE_CMAKE_DIR LIST_DIRECTORIES true "${CORVANE_JUCE_ROOT}/usr/lib/*/cmake/JUCE-8*")
if(NOT CORVANE_JUCE_CMAKE_DIR OR NOT EXISTS "${CORVANE_JUCE_ROOT}/usr/share/juce/modules/juce_core")
  message(FATAL_ERROR "JUCE 8 is missing under ${CORVANE_JUCE_ROOT}: run scripts/bootstrap first.")
endif()
list(GET CORVANE_JUCE_CMAKE_DIR 0 CORVANE_JUCE_CMAKE_DIR)

set(JUCE_MODULES_DIR "${CORVANE_JUCE_ROOT}/usr/share/juce/modules" CACHE INTERNAL "JUCE modules")
include("${CORVANE_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
include("${CORVANE_JUCE_CMAKE_DIR}/JUCEUtils.cmake")

foreach(module IN ITEMS juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
                        juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
                        juce_audio_processors juce_audio_utils juce_dsp juce_audio_plugin_client)
  juce_add_module("${JUCE_MODULES_DIR}/${module}" ALIAS_NAMESPACE juce)
endforeach()

# Debian's JUCE carries no bundled codecs: the system libraries stand in for them.
pkg_check_modules(CORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

# The non-GUI JUCE modules compiled once, for everything headless: the probe, the tests, and the
# file and analysis code that reads audio files or uses JUCE's FFT.
add_library(corvane_juce_headless STATIC)
target_link_libraries(corvane_juce_headless
  PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp
  PUBLIC PkgConfig::CORVANE_CODECS)
target_compile_definitions(corvane_juce_headless PUBLIC
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1 JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0 JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_DISPLAY_SPLASH_SCREEN=0)
target_include_directories(corvane_juce_headless INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
# Consumers include module headers directly (<juce_audio_formats/juce_audio_formats.h>); they get
# the module include paths and definitions but not the module sources a second time.
foreach(module IN ITEMS juce_core juce_audio_basics juce_audio_formats juce_dsp)
  target_include_directories(corvane_juce_headless PUBLIC
    $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(corvane_juce_headless PUBLIC
    $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_link_libraries(corvane_juce_headless PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)
