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

# The plug-in's targets (juce_add_plugin) link the JUCE modules for their headers, definitions and
# system libraries, but take the compiled modules from corvane_juce_headless and corvane_juce_gui:
# a target with CORVANE_JUCE_PREBUILT set gets no module sources, so JUCE is compiled once for the
# whole project and nothing links a module twice.
foreach(module IN ITEMS juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
                        juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
                        juce_audio_processors juce_audio_utils juce_dsp)
  get_target_property(module_sources ${module} INTERFACE_SOURCES)
  if(module_sources)
    set(guarded_sources)
    foreach(source IN LISTS module_sources)
      list(APPEND guarded_sources "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:CORVANE_JUCE_PREBUILT>>>:${source}>")
    endforeach()
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${guarded_sources}")
  endif()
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
  JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_DISPLAY_SPLASH_SCREEN=0
  # The plug-in's targets define it themselves from the format they build (1 for the shared code
  # and the standalone application, as here; 0 in the VST3 wrapper's own sources).
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:CORVANE_JUCE_PREBUILT>>>:JUCE_STANDALONE_APPLICATION=1>)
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

# Compiles each named module's own sources into TARGET and passes on its include folders,
# definitions and system libraries.
function(corvane_add_juce_modules target)
  foreach(module IN LISTS ARGN)
    get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
    target_sources(${target} PRIVATE ${module_sources})
    target_include_directories(${target} PUBLIC
      $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PUBLIC
      $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    if(TARGET juce::pkgconfig_${module}_LINUX_DEPS)
      target_link_libraries(${target} PUBLIC juce::pkgconfig_${module}_LINUX_DEPS)
    endif()
  endforeach()
endfunction()

# The window, message-loop and plug-in-model modules, compiled once on top of the headless set for
# the processor and everything that hosts it. Only these modules' own sources are compiled here:
# juce_core and the other headless modules come from corvane_juce_headless, so nothing that links
# both libraries sees a JUCE module twice.
set(CORVANE_JUCE_GUI_MODULES juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                             juce_audio_devices juce_audio_processors juce_audio_utils)
# Debian's JUCE carries no bundled image codecs either: the graphics module uses the system's.
pkg_check_modules(CORVANE_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg)
add_library(corvane_juce_gui STATIC)
set_target_properties(corvane_juce_gui PROPERTIES LINKER_LANGUAGE CXX)
target_link_libraries(corvane_juce_gui PUBLIC corvane_juce_headless PkgConfig::CORVANE_IMAGE_CODECS
  PRIVATE juce::juce_vst3_headers juce::juce_lilv_headers juce::juce_ara_headers)
corvane_add_juce_modules(corvane_juce_gui ${CORVANE_JUCE_GUI_MODULES})
# JACK beside ALSA for the standalone application; only the device module's own source reads it.
# Its client goes by the application's name, so that a patchbay shows which program owns the
# ports: compiled apart from the plug-in, the module would otherwise call it "JUCEJack".
target_compile_definitions(corvane_juce_gui PRIVATE JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"Corvane Audio Melodrix\"")

# The interface modules once more, with the framework's VST3 hosting, for the tests' plug-in host
# alone: it loads the bundle as a host would, so it links neither the processor nor
# corvane_juce_gui.
set(CORVANE_JUCE_HOST_MODULES juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
                              juce_audio_processors)
add_library(corvane_juce_host STATIC)
set_target_properties(corvane_juce_host PROPERTIES LINKER_LANGUAGE CXX)
target_link_libraries(corvane_juce_host PUBLIC corvane_juce_headless PkgConfig::CORVANE_IMAGE_CODECS
  PRIVATE juce::juce_vst3_headers juce::juce_lilv_headers juce::juce_ara_headers)
target_compile_definitions(corvane_juce_host PUBLIC JUCE_PLUGINHOST_VST3=1)
corvane_add_juce_modules(corvane_juce_host ${CORVANE_JUCE_HOST_MODULES})
