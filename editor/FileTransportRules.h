#pragma once
// The small rules of the editor's file side: the import chooser's filter, the file bar's text, the
// seek slider's range and positions, when the transport may move, the texts of the playback and
// import alerts, and the export target's file and format. Pure functions; the editor's
// import, transport and export actions apply what they return.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jobs/ExportJob.h"

namespace corvane::editor {

/** The import chooser's filter: every extension of the manager's formats as "*.ext" (trimmed,
    empty ones dropped, duplicates dropped ignoring case) joined by ";", then the MPEG-4 family and
    ADTS files the reader chain opens beside them: "*.mp4;*.m4a;*.aac;*.mov;*.m4b". */
[[nodiscard]] juce::String importFilePatterns(const juce::AudioFormatManager& manager);

/** The file bar without a file. */
[[nodiscard]] juce::String noFileText();
/** "name   ·   48.0 kHz   ·   mono" (or "6 ch"); `noFileText()` for a file without a path. */
[[nodiscard]] juce::String fileBarText(const juce::File& file, double sampleRate, int numChannels);

/** The seek slider's upper end in seconds: the file's length, at least a millisecond so that the
    slider always has a range. */
[[nodiscard]] double seekRangeSeconds(double lengthSeconds) noexcept;
/** Where a drag to `sliderValue` puts the transport, in seconds: a negative value at 0, one beyond
    the end at the end. */
[[nodiscard]] double seekTargetSeconds(double sliderValue, double lengthSeconds) noexcept;

/** Rewind and seek move the transport only with a file loaded, and never while a file capture
    (capture state 1 on the file) runs. */
[[nodiscard]] bool transportMayMove(bool fileLoaded, bool captureFromFile, int captureState) noexcept;

/** The "Audio output required" alert's message, with the device's error when there is one. */
[[nodiscard]] juce::String playbackAlertMessage(const juce::String& deviceError);
/** The "Import failed" alert's message when the playback reader could not be opened. */
[[nodiscard]] juce::String importOpenFailureMessage(const juce::File& file);

/** Where an export writes and what it writes there. */
struct ExportTarget {
  juce::File file;
  io::ExportChoice choice;  // its extension is the one `file` ends in
};

/** The export of the file chosen in the save dialog, with the menu's format choice (1…7, as
    `ExportJob::choiceFor` takes it). A typed extension that names an export format (.wav .aif
    .aiff .flac .ogg .mp3, in any case) exports that format under the typed name: MP3 at the
    menu's bit rate when the menu chose MP3, else at 320 kbit/s; .wav stays ADM BW64 when the menu
    chose it. Any other extension, or none, gets the menu format's extension appended. So the
    written file's extension always names its content. A file without a path is returned as it is. */
[[nodiscard]] ExportTarget exportTargetFor(const juce::File& chosen, int formatChoice);

/** What Return does with the text typed into a file dialog's name box. */
struct FileNameReturn {
  enum class Kind {
    none,         // nothing to act on: the text stays for the user to mend
    enterFolder,  // the browser moves into `target`, a folder
    confirm       // `target` is the dialog's answer
  };
  Kind kind = Kind::none;
  juce::File target;

  bool operator==(const FileNameReturn&) const = default;
};

/** Return in a file dialog showing `folder`: `typed` (a name, or a path relative to the folder or
    absolute) names a folder, which the browser enters; otherwise it confirms an existing file
    when opening, or a file whose folder exists when saving; anything else (an empty name, a
    missing file, a missing folder) does nothing. */
[[nodiscard]] FileNameReturn fileNameReturn(const juce::File& folder, const juce::String& typed, bool saving);

}  // namespace corvane::editor
