// Damaged and hostile saved states: bit flips, truncations, corrupted length fields and random
// documents. None may crash the load or leave a parameter that is not a finite value in its range.
// The same source builds the address-sanitizer program, where an out-of-bounds read or a use
// after free on the way fails the run.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/processor/StateTestSupport.h"

namespace {

using corvane::test::containerAround;
using corvane::test::containerAroundDocument;
using corvane::test::kParameterDefaults;

// Two seeds at 800 mutations each plus 1200 random documents make 2800 inputs.
constexpr int kMutationsPerSeed = 800;
constexpr int kRandomDocuments = 1200;
// Counts inputs, not calls: each input is loaded, saved and loaded again, but adds one to the
// count.
constexpr int kLoadsPerProcessor = 150;  // unknown children pile up in a live tree; start afresh now and then

using Bytes = std::vector<std::uint8_t>;

// The braces build the vector from a pair of pointers, which copies the bytes out before the block
// goes away.
Bytes saved(CorvaneMelodrixAudioProcessor& p) {
  juce::MemoryBlock block;
  p.getStateInformation(block);
  const auto* data = static_cast<const std::uint8_t*>(block.getData());
  return {data, data + block.getSize()};
}

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1. Callers with a possibly empty buffer add 1 to the
  // size or test for emptiness first.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Works on its own copy, so the seed stays intact for the next mutation.
  Bytes mutate(Bytes bytes) {
    switch (below(6)) {
      case 0:  // bit flips
        // Flips one to eight bits. The emptiness test comes before below is called with the size,
        // which must not be 0.
        for (int i = 0, n = 1 + below(8); i < n && !bytes.empty(); ++i)
          bytes[static_cast<std::size_t>(below(static_cast<int>(bytes.size())))] ^=
              static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // truncation
        // The new size can be anything from 0 to the full length, so both an empty state and an
        // unchanged one occur.
        bytes.resize(static_cast<std::size_t>(below(static_cast<int>(bytes.size()) + 1)));
        break;
      case 2:  // a corrupted length field
        // Bytes 4 to 7 hold the length, after a four byte marker and before the text, so a shorter
        // state has no complete field to corrupt.
        if (bytes.size() >= 8)
          for (int i = 4; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(below(256));
        break;
      case 3: {  // random bytes written over a stretch
        // The position may equal the size, in which case nothing is written.
        const int at = below(static_cast<int>(bytes.size()) + 1);
        for (int i = 0, n = 1 + below(32); i < n && at + i < static_cast<int>(bytes.size()); ++i)
          bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(below(256));
        break;
      }
      case 4: {  // a stretch deleted or duplicated
        if (bytes.size() < 10) break;
        // Starts past the eight header bytes, which leaves the length field as it was: after a
        // deletion it promises more text than there is. The stretch is at most 64 bytes and is cut
        // at the end of the buffer.
        const auto at = static_cast<std::size_t>(8 + below(static_cast<int>(bytes.size()) - 8));
        const auto length = std::min<std::size_t>(static_cast<std::size_t>(1 + below(64)), bytes.size() - at);
        if (below(2) == 0)
          bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        else
          bytes.insert(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at + length));
        break;
      }
      default: {  // an attribute value replaced by something that is not a number
        const std::string text(bytes.begin(), bytes.end());
        // Searches from a random offset, so different attributes get hit. With no value after that
        // offset the bytes go back unchanged.
        const auto quote = text.find("value=\"", static_cast<std::size_t>(below(static_cast<int>(text.size()) + 1)));
        if (quote == std::string::npos) break;
        // Skips the seven characters of the search text to reach the first one inside the quotes.
        const auto start = quote + 7;
        const auto end = text.find('"', start);
        if (end == std::string::npos) break;
        const std::string replacement = oddValue();
        std::string changed = text.substr(0, start) + replacement + text.substr(end);
        // Drops the eight header bytes and the closing byte, nine in all, and wraps the text
        // afresh. With the old length a replacement of another size would cut or overrun the
        // document, and the odd value might never be parsed.
        return containerAround(changed.substr(8, changed.size() - 9));
      }
    }
    return bytes;
  }

  // Mixes words, signs and half-numbers with values at the limits: 1e400 overflows a double,
  // 1e-400 underflows it, and 3.4e38 still just fits a float.
  std::string oddValue() {
    static const char* const values[] = {"nan", "-nan", "inf",     "-inf",  "1e400",   "-1e400",
                                         "",    " ",    "garbage", "0x1p3", "1e-400",  "12abc",
                                         "+5",  "--1",  "3.4e38",  "NaN",   "Infinity"};
    return values[below(static_cast<int>(std::size(values)))];
  }

  // Half the ids are taken from the first 60 rows of the parameter table, which must be at least
  // that long. A quarter come from the fixed list and a quarter are made up, such as x17.
  std::string randomId() {
    switch (below(4)) {
      case 0:
      case 1:
        return kParameterDefaults[static_cast<std::size_t>(below(60))].id;
      case 2: {
        static const char* const legacy[] = {"mode", "transpose", "pitch_shift", "low_latency", "capture_mode", ""};
        return legacy[below(static_cast<int>(std::size(legacy)))];
      }
      default:
        return "x" + std::to_string(below(50));
    }
  }

  // One value in four is odd, one is a whole number from -10000 to 10000, and the other two are
  // fractions up to a million either way.
  std::string randomValue() {
    switch (below(4)) {
      case 0:
        return oddValue();
      case 1:
        return std::to_string(below(20001) - 10000);
      default:
        return std::to_string(std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
    }
  }

  // Depth bounds the recursion: at 0 an element is always closed on the spot. Now and then the id
  // or the value is left out.
  std::string randomElement(int depth) {
    std::string text = below(3) == 0 ? "<NODE" : "<PARAM";
    if (below(8) != 0) text += " id=\"" + randomId() + "\"";
    if (below(8) != 0) text += " value=\"" + randomValue() + "\"";
    if (depth > 0 && below(6) == 0) {
      text += ">";
      for (int i = 0, n = below(3); i < n; ++i) text += randomElement(depth - 1);
      // The closing tag is drawn without regard to the opening one, so a PARAM may end in </NODE>
      // and make the whole document malformed.
      return text + (below(2) == 0 ? "</NODE>" : "</PARAM>");
    }
    return text + "/>";
  }

  std::string randomDocument() {
    static const char* const roots[] = {"CORVANE_STATE", "ELVARA_VOCAL_STATE", "corvane_state", "OTHER"};
    const std::string root = roots[below(4)];
    static const char* const rootAttributes[] = {"front_controls_version",      "overall_bpm",
                                                 "overall_bpm_confidence",      "mastering_profile_schema",
                                                 "mastering_profile_active",    "mastering_profile_version",
                                                 "mastering_output_release_ms", "mastering_warmth_db",
                                                 "vibrato_range_version"};
    std::string text = "<" + root;
    for (const char* attribute : rootAttributes)
      if (below(2) == 0) text += std::string(" ") + attribute + "=\"" + randomValue() + "\"";
    text += ">";
    for (int i = 0, n = below(80); i < n; ++i) text += randomElement(3);
    // One document in twenty gets 50 to 249 nested nodes that are never closed, which tests how
    // the parser copes with depth as well as with a missing end.
    if (below(20) == 0)
      for (int i = 0, n = 50 + below(200); i < n; ++i) text += "<NODE>";  // deep, and unclosed
    return text + "</" + root + ">";
  }

 private:
  std::mt19937 random_;
};

// A failed ASSERT leaves only this helper, so the test has to ask HasFatalFailure after each input
// to stop there.
void expectEveryParameterFiniteAndInRange(const CorvaneMelodrixAudioProcessor& p, int iteration) {
  for (auto* parameter : p.getParameters()) {
    const float normalised = parameter->getValue();
    ASSERT_TRUE(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f)
        << parameter->getName(40) << " at iteration " << iteration;
  }
  for (const auto& row : kParameterDefaults) {
    ASSERT_TRUE(std::isfinite(corvane::test::valueOf(p, row.id))) << row.id << " at iteration " << iteration;
  }
}

TEST(SavedStateFuzzTest, MutatedAndRandomStatesNeverCrashAndLeaveFiniteParameters) {
  const juce::ScopedJuceInitialiser_GUI juce;

  // Seeds: a full document of today's version with an unknown child, and a legacy one.
  std::vector<Bytes> seeds;
  {
    CorvaneMelodrixAudioProcessor p;
    corvane::test::setPlain(p, "deess_amount", 40.0f);
    corvane::test::setPlain(p, "capture_source", 3.0f);
    // Set after the source, because moving the source away from Full Mix clears the mastering
    // profile.
    p.masteringProfileActive = true;
    p.masteringProfileVersion = 1;
    p.overallBpm = 120.0f;
    auto bytes = saved(p);
    seeds.push_back(bytes);
  }
  seeds.push_back(containerAroundDocument(
      "<ELVARA_VOCAL_STATE deess_enable=\"1\"><PARAM id=\"deess_enable\" value=\"1\"/>"
      "<PARAM id=\"deess_amount\" value=\"0\"/><PARAM id=\"capture_mode\" value=\"1\"/>"
      "<PARAM id=\"transpose\" value=\"2\"/><PARAM id=\"knob\" value=\"3\"/></ELVARA_VOCAL_STATE>"));

  // The fixed seed repeats the same sequence, so the iteration number in a failure message leads
  // back to its input.
  Mutator mutator(0x5eed5u);
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  int loads = 0;
  const auto feed = [&](const Bytes& bytes, int iteration) {
    if (++loads % kLoadsPerProcessor == 0) processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
    // An empty vector's data pointer is unspecified, so the empty case passes null with size 0
    // explicitly.
    processor->setStateInformation(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    expectEveryParameterFiniteAndInRange(*processor, iteration);
    // Whatever was loaded saves again, and that save loads.
    const auto again = saved(*processor);
    processor->setStateInformation(again.data(), static_cast<int>(again.size()));
    expectEveryParameterFiniteAndInRange(*processor, iteration);
  };

  int iteration = 0;
  for (const auto& seed : seeds)
    for (int i = 0; i < kMutationsPerSeed; ++i, ++iteration) {
      feed(mutator.mutate(seed), iteration);
      if (HasFatalFailure()) return;
    }
  for (int i = 0; i < kRandomDocuments; ++i, ++iteration) {
    const auto document = mutator.randomDocument();
    // A quarter of the random documents are damaged on top, which puts faults in the container and
    // in the text into one input.
    feed(mutator.below(4) == 0 ? mutator.mutate(containerAroundDocument(document)) : containerAroundDocument(document),
         iteration);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
