// corvane_probe write FORMAT IN OUT: writes IN to OUT through the export writers (the file
// conversion with its linked ceiling; MP3 with its decode-back check and retries) and prints the
// conversion result.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <string>

#include "io/AudioFileConverter.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runWrite(const Arguments& args);

const Command kWrite{
    "write", "wav|aiff|flac|ogg|mp3|adm IN OUT [--ceiling DBFS] [--bitrate KBPS] [--verify DBTP|none]",
    "writes IN as OUT in FORMAT: success, frames, sample_rate, channels, decoded_true_peak_dbtp; or error", runWrite};

// Matches the name exactly, case included; out is left alone when nothing matches, so the caller
// must check the result.
bool parseFormat(const std::string& name, io::OutputFormat& out) {
  static const std::pair<const char*, io::OutputFormat> kNames[] = {
      {"wav", io::OutputFormat::wav},       {"aiff", io::OutputFormat::aiff}, {"flac", io::OutputFormat::flac},
      {"ogg", io::OutputFormat::oggVorbis}, {"mp3", io::OutputFormat::mp3},   {"adm", io::OutputFormat::admBwf}};
  for (const auto& [text, format] : kNames)
    if (name == text) {
      out = format;
      return true;
    }
  return false;
}

int runWrite(const Arguments& args) {
  if (args.size() < 3) return usageError(kWrite, "write takes a format, an input and an output.");
  io::ConvertOptions options;
  if (!parseFormat(args[0], options.format)) return usageError(kWrite, "Unknown format \"" + args[0] + "\".");
  // The export's own defaults: -1.0 dBFS, for the lossy formats (MP3, Ogg-Vorbis) -2.0 dBFS before
  // encoding and -1.0 dBTP decoded.
  const bool lossy = io::isLossy(options.format);
  // Set before the options are read so that --ceiling and --verify can override them; for the
  // lossless formats the verify ceiling stays as ConvertOptions has it unless --verify changes it.
  options.ceilingDbfs = lossy ? -2.0 : -1.0;
  if (lossy) options.verifyCeilingDbtp = -1.0;

  // Options come in pairs after the three fixed arguments, so i steps by two and a lone last word
  // is refused. A repeated option takes the later value.
  for (std::size_t i = 3; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usageError(kWrite, "Option " + args[i] + " needs a value.");
    const std::string& value = args[i + 1];
    double number = 0.0;
    // A value that does not parse makes its branch fail and falls through to the bad-option
    // message.
    if (args[i] == "--ceiling" && parseDouble(value, number)) {
      options.ceilingDbfs = number;
    } else if (args[i] == "--bitrate" && parseDouble(value, number)) {
      // The fraction is cut off: 192.7 becomes 192.
      options.mp3BitrateKbps = static_cast<int>(number);
    } else if (args[i] == "--verify" && value == "none") {
      // An empty optional hands convert no decoded ceiling, which differs from any number, 0
      // included.
      options.verifyCeilingDbtp.reset();
    } else if (args[i] == "--verify" && parseDouble(value, number)) {
      options.verifyCeilingDbtp = number;
    } else {
      return usageError(kWrite, "Bad option " + args[i] + " " + value + ".");
    }
  }

  const auto cwd = juce::File::getCurrentWorkingDirectory();
  int encodings = 0;
  // Starts at 1.0 so that the first report below it counts as the first encoding. Reports of 0.2,
  // 0.9, 0.1 and 0.8 give two: one at 0.2 and one at the drop to 0.1.
  double lastFraction = 1.0;
  options.progress = [&](double fraction) {
    if (fraction < lastFraction) ++encodings;  // the lossy retries start again from the beginning
    lastFraction = fraction;
    return true;
  };
  const io::ConvertResult result = io::AudioFileConverter::convert(cwd.getChildFile(juce::String(args[1])),
                                                                   cwd.getChildFile(juce::String(args[2])), options);
  // The figures are printed on failure too; this line and the exit code tell the two cases apart.
  print("success", result.success);
  if (!result.success) print("error", result.error.toStdString());
  print("frames", static_cast<std::int64_t>(result.framesWritten));
  print("sample_rate", result.sampleRate);
  print("channels", result.numChannels);
  if (lossy) print("encodings", encodings);
  // Left out when nothing was measured, so that an unset level is not taken for a reading.
  if (result.decodedTruePeakMeasured) print("decoded_true_peak_dbtp", result.decodedTruePeakDbtp);
  return result.success ? 0 : 1;
}

const Registrar kRegistrar(kWrite);

}  // namespace

}  // namespace corvane::probe
