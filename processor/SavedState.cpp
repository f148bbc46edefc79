// The saved state: the parameter tree plus the overall tempo and the applied mastering profile, as
// XML inside the framework's binary wrapper. The same bytes are preset files and the hand-over to an
// export's private processor, so a document of any earlier version must load, and a damaged or
// hostile one must change nothing but the cancelled learns and capture.
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "processor/PluginProcessor.h"

namespace {

/** Replaces every byte that does not belong to a well-formed UTF-8 sequence by '?'. The
    framework's XML reader can step past the end of a text that holds a lead byte without its
    continuation bytes; the framework itself only ever writes well-formed UTF-8. */
void replaceMalformedUtf8(char* text, std::size_t length) noexcept {
  std::size_t i = 0;
  while (i < length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xe  ? 3
                             : (lead >> 3) == 0x1e ? 4
                                                   : 0;
    bool wellFormed = size != 0 && i + size <= length;
    for (std::size_t k = 1; wellFormed && k < size; ++k)
      wellFormed = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (!wellFormed) {
      text[i++] = '?';
      continue;
    }
    i += size;
  }
}

constexpr std::uint32_t kStateMagic = 0x21324356;  // "VC2!", the framework's XML marker
constexpr int kFrontControlsVersion = 3;
constexpr int kMasteringProfileSchema = 1;

// The framework's XML reader, its value trees and their copies all recurse once per element
// level, so a document nested a few ten thousand levels deep would exhaust the stack. Our own
// documents are two levels deep; anything beyond this bound is not a saved state.
constexpr int kMaxElementDepth = 64;

// Ids of the pitch-correction controls of older versions: children carrying them are dropped.
constexpr std::array<const char*, 14> kDroppedLegacyIds{
    "mode", "amount",    "max_shift",   "retune",      "humanize",     "vibrato",         "formant",
    "mix",  "transpose", "pitch_shift", "low_latency", "pitch_bypass", "melodrix_enable", "pitch_fx_enable"};

struct MasteringValue {
  const char* property;
  float defaultValue;
  float low;
  float high;
};

// In the order the profile's members are declared and saved.
constexpr std::array<MasteringValue, 7> kMasteringValues{{
    {"mastering_profile_confidence", 0.0f, 0.0f, 1.0f},
    {"mastering_predicted_peak_control_db", 0.0f, 0.0f, 6.0f},
    {"mastering_output_release_ms", 120.0f, 55.0f, 250.0f},
    {"mastering_transient_preservation", 0.8f, 0.65f, 0.9f},
    {"mastering_bass_weight_db", 3.8f, 0.0f, 6.5f},
    {"mastering_warmth_db", 0.7f, -3.0f, 3.0f},
    {"mastering_foundation_energy_db", 2.31f, 0.0f, 3.5f},
}};

using P = ParameterId;

const juce::Identifier kIdProperty{"id"};
const juce::Identifier kValueProperty{"value"};

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) noexcept {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

/** Whether no element of the text is nested deeper than the limit. Comments, CDATA sections,
    processing instructions and quoted attribute values are skipped as the framework's reader skips
    them; anything it might read as an element counts, so the estimate errs on the deep side. */
bool elementDepthWithin(const char* text, std::size_t length, int limit) noexcept {
  const auto skipPast = [&](std::size_t from, const char* terminator) {
    const auto terminatorLength = std::strlen(terminator);
    for (auto i = from; i + terminatorLength <= length; ++i)
      if (std::memcmp(text + i, terminator, terminatorLength) == 0) return i + terminatorLength;
    return length;
  };
  const auto startsWith = [&](std::size_t at, const char* prefix) {
    const auto prefixLength = std::strlen(prefix);
    return at + prefixLength <= length && std::memcmp(text + at, prefix, prefixLength) == 0;
  };

  int depth = 0;
  std::size_t i = 0;
  while (i < length) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (startsWith(i, "<!--")) {
      i = skipPast(i + 4, "-->");
      continue;
    }
    if (startsWith(i, "<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
      continue;
    }
    if (startsWith(i, "<?")) {
      i = skipPast(i + 2, "?>");
      continue;
    }
    const bool closing = startsWith(i, "</");
    if (!closing && ++depth > limit) return false;
    // Walk to the end of the tag, stepping over quoted values, which may hold '>' and "/>".
    char quote = 0;
    bool selfClosing = false;
    for (++i; i < length; ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        selfClosing = text[i - 1] == '/';
        ++i;
        break;
      }
    }
    if (closing || selfClosing) depth = std::max(0, depth - 1);
  }
  return true;
}

/** Whether a value reads as a finite number. The framework's own conversion reads "nan" and "inf"
    as such and garbage as 0, so a text is checked whole here first. */
bool isFiniteNumber(const juce::var& value) {
  if (value.isInt() || value.isInt64() || value.isBool()) return true;
  if (value.isDouble()) return std::isfinite(static_cast<double>(value));
  if (!value.isString()) return false;

  const auto text = value.toString().trim().toStdString();
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(first, last, parsed);
  return error == std::errc{} && end == last && first != last && std::isfinite(parsed);
}

float readFloat(const juce::ValueTree& tree, const juce::Identifier& property, float fallback) {
  return tree.hasProperty(property) ? static_cast<float>(tree.getProperty(property)) : fallback;
}

}  // namespace

juce::ValueTree CorvaneMelodrixAudioProcessor::findParameterChild(const juce::ValueTree& tree, const juce::String& id) {
  for (const auto& child : tree)
    if (child.getProperty(kIdProperty).toString() == id) return child;
  return {};
}

void CorvaneMelodrixAudioProcessor::getStateInformation(juce::MemoryBlock& destination) {
  auto state = parameterState.copyState();
  // The framework files its parameter elements by id; the document lists them in host order, with
  // any other children after them in the order they came.
  struct HostOrder {
    int rank(const juce::ValueTree& child) const {
      const auto id = child.getProperty(kIdProperty).toString();
      for (const auto& entry : kParameterIds)
        if (id == entry.text) return static_cast<int>(parameterIndex(entry.id));
      return static_cast<int>(kParameterCount);
    }
    int compareElements(const juce::ValueTree& first, const juce::ValueTree& second) const {
      return rank(first) - rank(second);
    }
  } hostOrder;
  state.sort(hostOrder, nullptr, true);
  // The published values are 32-bit floats; the document keeps them widened to double.
  state.setProperty("overall_bpm", static_cast<double>(overallBpm.load()), nullptr);
  state.setProperty("overall_bpm_confidence", static_cast<double>(overallBpmConfidence.load()), nullptr);
  state.setProperty("mastering_profile_schema", kMasteringProfileSchema, nullptr);
  // A locked-out capture may not hand its profile on through a preset or an export.
  state.setProperty("mastering_profile_active", masteringProfileActive.load() && !captureLockout.load(), nullptr);
  state.setProperty("mastering_profile_version", masteringProfileVersion.load(), nullptr);
  const std::array<float, 7> masteringValues{masteringProfileConfidence.load(), masteringPredictedPeakControlDb.load(),
                                             masteringProfileRelease.load(),    masteringProfileTransient.load(),
                                             masteringProfileBassWeight.load(), masteringProfileWarmth.load(),
                                             masteringProfileFoundation.load()};
  for (std::size_t i = 0; i < kMasteringValues.size(); ++i)
    state.setProperty(kMasteringValues[i].property, static_cast<double>(masteringValues[i]), nullptr);

  if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destination);
}

void CorvaneMelodrixAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
  // Whatever the data turns out to be, a load ends every learn and capture and the applied
  // profile: they belong to the settings being replaced.
  refreshAudioSuiteCaptureLockout();
  returnToRestForNewSettings();

  // The container.
  if (data == nullptr || sizeInBytes < 9) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (readLittleEndian32(bytes) != kStateMagic) return;
  const auto storedLength = readLittleEndian32(bytes + 4);
  if (storedLength < 1) return;
  const auto textLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(storedLength, static_cast<std::uint64_t>(sizeInBytes) - 8));
  // The framework's UTF-8 decoding reads up to three bytes past a multi-byte lead at the end of the
  // text, and a stored length may reach the end of the data: the text is read from a copy with a
  // zero tail instead.
  juce::HeapBlock<char> text(textLength + 4, true);
  std::memcpy(text.get(), bytes + 8, textLength);
  if (!elementDepthWithin(text.get(), textLength, kMaxElementDepth)) return;
  replaceMalformedUtf8(text.get(), textLength);
  const auto xml = juce::parseXML(juce::String::fromUTF8(text.get(), static_cast<int>(textLength)));
  if (xml == nullptr) return;

  juce::ValueTree loaded;
  if (xml->getTagName().equalsIgnoreCase("CORVANE_STATE")) {
    loaded = juce::ValueTree::fromXml(*xml);
  } else if (xml->getTagName().equalsIgnoreCase("ELVARA_VOCAL_STATE")) {
    const auto legacy = juce::ValueTree::fromXml(*xml);
    loaded = juce::ValueTree(parameterState.state.getType());
    loaded.copyPropertiesFrom(legacy, nullptr);
    for (const auto& child : legacy) loaded.appendChild(child.createCopy(), nullptr);
  } else {
    return;
  }
  if (!loaded.isValid()) return;

  const int version = static_cast<int>(loaded.getProperty("front_controls_version", 0));
  std::set<juce::String> loadedIds;
  for (const auto& child : loaded) loadedIds.insert(child.getProperty(kIdProperty).toString());
  const auto idText = [](ParameterId id) { return parameterIdText(id); };
  const auto loadedHas = [&](ParameterId id) { return loadedIds.count(idText(id)) != 0; };
  const bool loadedHasCaptureMode = loadedHas(P::captureMode);

  // Start from the live tree with every parameter at its default, so that a value the document
  // lacks does not keep the previous preset's setting.
  auto merged = parameterState.copyState();
  std::set<juce::String> mergedIds;
  for (auto child : merged) {
    const auto id = child.getProperty(kIdProperty).toString();
    mergedIds.insert(id);
    if (auto* parameter = parameterState.getParameter(id))
      child.setProperty(kValueProperty, parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
  }
  merged.copyPropertiesFrom(loaded, nullptr);

  // Children without an id cannot be matched by id: one that the live tree already carries (kept
  // from the load that wrote this document) is matched by content instead, so that every save and
  // load of the same document does not add another copy.
  std::vector<juce::ValueTree> liveChildrenWithoutId;
  for (const auto& child : merged)
    if (child.getProperty(kIdProperty).toString().isEmpty()) liveChildrenWithoutId.push_back(child);
  std::vector<bool> liveChildMatched(liveChildrenWithoutId.size(), false);
  const auto matchesLiveChildWithoutId = [&](const juce::ValueTree& child) {
    for (std::size_t i = 0; i < liveChildrenWithoutId.size(); ++i)
      if (!liveChildMatched[i] && liveChildrenWithoutId[i].isEquivalentTo(child)) {
        liveChildMatched[i] = true;
        return true;
      }
    return false;
  };

  for (const auto& child : loaded) {
    const auto id = child.getProperty(kIdProperty).toString();
    if (id.isNotEmpty() && mergedIds.count(id) != 0) {
      if (parameterState.getParameter(id) != nullptr) findParameterChild(merged, id).copyPropertiesFrom(child, nullptr);
      continue;
    }
    if (std::find_if(kDroppedLegacyIds.begin(), kDroppedLegacyIds.end(),
                     [&](const char* dropped) { return id == dropped; }) != kDroppedLegacyIds.end())
      continue;
    if (id.isEmpty() && matchesLiveChildWithoutId(child)) continue;
    merged.appendChild(child.createCopy(), nullptr);
    mergedIds.insert(id);
  }

  const auto valueOf = [&](const juce::ValueTree& tree, ParameterId id, float fallback) {
    const auto child = findParameterChild(tree, idText(id));
    return child.isValid() ? static_cast<float>(child.getProperty(kValueProperty)) : fallback;
  };
  const auto setValue = [&](ParameterId id, float value) {
    auto child = findParameterChild(merged, idText(id));
    if (child.isValid()) child.setProperty(kValueProperty, value, nullptr);
  };

  if (!loadedHas(P::premixEnable)) setValue(P::premixEnable, 1.0f);

  // Version 0 documents had enable switches that gated their amount.
  const auto gateAmountBySwitch = [&](ParameterId enableId, ParameterId amountId) {
    const bool enabled = loadedHas(enableId) && valueOf(loaded, enableId, 0.0f) >= 0.5f;
    setValue(amountId, enabled ? valueOf(loaded, amountId, 0.0f) : 0.0f);
  };
  // From version 3 on a switch follows its amount; an enabled de-esser without an amount gets
  // its usual amount back.
  const auto switchFollowsAmount = [&](ParameterId enableId, ParameterId amountId, float restoreAmount) {
    const auto amount = findParameterChild(merged, idText(amountId));
    const auto enable = findParameterChild(merged, idText(enableId));
    const bool active = amount.isValid() && static_cast<float>(amount.getProperty(kValueProperty)) > 0.001f;
    bool switched = false;
    if (restoreAmount > 0.0f) {
      if (!enable.isValid()) return;
      const bool wasOn = static_cast<float>(enable.getProperty(kValueProperty)) >= 0.5f;
      if (amount.isValid() && !active && wasOn) setValue(amountId, restoreAmount);
      switched = wasOn;
    }
    if (enable.isValid()) setValue(enableId, active || switched ? 1.0f : 0.0f);
  };
  const auto switchesFollowAmountsSinceVersion1 = [&] {
    switchFollowsAmount(P::deessEnable, P::deessAmount, 28.0f);
    switchFollowsAmount(P::glueEnable, P::glueAmount, 0.0f);
    switchFollowsAmount(P::harmonyEnable, P::harmonyAmount, 0.0f);
    switchFollowsAmount(P::smoothEnable, P::smoothDepth, 0.0f);
  };

  if (version <= 0) {
    gateAmountBySwitch(P::deessEnable, P::deessAmount);
    gateAmountBySwitch(P::aurelleEnable, P::aurelleAmount);
    gateAmountBySwitch(P::harmonyEnable, P::harmonyAmount);
    gateAmountBySwitch(P::smoothEnable, P::smoothDepth);
    gateAmountBySwitch(P::glueEnable, P::glueAmount);
    setValue(P::captureSource, valueOf(loaded, P::captureMode, 0.0f));
    switchesFollowAmountsSinceVersion1();
  } else if (version == 1) {
    switchesFollowAmountsSinceVersion1();
  } else if (version == 2) {
    switchFollowsAmount(P::harmonyEnable, P::harmonyAmount, 0.0f);
    switchFollowsAmount(P::smoothEnable, P::smoothDepth, 0.0f);
  }
  if (!loadedHasCaptureMode) setValue(P::captureSource, 0.0f);

  // The framework reads "nan" and "inf" as numbers and would hand them to the parameter, and reads
  // garbage as 0: such a value, or a missing one, becomes the parameter's default. The range clamps
  // every finite value.
  for (auto child : merged) {
    if (auto* parameter = parameterState.getParameter(child.getProperty(kIdProperty).toString()))
      if (!isFiniteNumber(child.getProperty(kValueProperty)))
        child.setProperty(kValueProperty, parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
  }

  merged.removeProperty("vibrato_range_version", nullptr);
  merged.setProperty("front_controls_version", kFrontControlsVersion, nullptr);

  // Pushes every value into its parameter; the capture listener keeps the two capture parameters
  // consistent on the way.
  parameterState.replaceState(merged);
  const auto& installed = parameterState.state;

  const auto bpm = readFloat(installed, "overall_bpm", 0.0f);
  overallBpm.store(std::isfinite(bpm) ? std::clamp(bpm, 0.0f, 400.0f) : 0.0f);
  const auto bpmConfidenceValue = readFloat(installed, "overall_bpm_confidence", 0.0f);
  overallBpmConfidence.store(std::isfinite(bpmConfidenceValue) ? std::clamp(bpmConfidenceValue, 0.0f, 1.0f) : 0.0f);

  const int profile = captureProfileFromParameters();
  const int storedVersion = static_cast<int>(installed.getProperty("mastering_profile_version", 0));
  const bool profileApplies =
      profile == 1 && static_cast<int>(installed.getProperty("mastering_profile_schema", 0)) == 1 &&
      storedVersion == 1 && static_cast<bool>(installed.getProperty("mastering_profile_active", false)) &&
      !captureLockout.load();
  masteringProfileVersion.store(profileApplies ? storedVersion : 0);
  if (profileApplies) {
    std::array<std::atomic<float>*, 7> targets{&masteringProfileConfidence, &masteringPredictedPeakControlDb,
                                               &masteringProfileRelease,    &masteringProfileTransient,
                                               &masteringProfileBassWeight, &masteringProfileWarmth,
                                               &masteringProfileFoundation};
    for (std::size_t i = 0; i < kMasteringValues.size(); ++i) {
      const auto& row = kMasteringValues[i];
      const auto value = readFloat(installed, row.property, row.defaultValue);
      targets[i]->store(std::isfinite(value) ? std::clamp(value, row.low, row.high) : row.defaultValue);
    }
    masteringProfileActive.store(true);
  } else {
    clearMasteringProfile();
  }

  captureProfile.store(profile);
  captureProgress.store(profileApplies ? 1.0f : 0.0f);
  captureState.store(profileApplies ? 2 : 0);

  applySettingsForNewValues();
}

void CorvaneMelodrixAudioProcessor::revertAutoSettings() {
  if (!preLearnValuesSaved.exchange(false)) return;

  sourceLearnGeneration.requested.fetch_add(1);
  sourceLearnArmed.store(false);
  sourceLearnResultPending.store(false);
  sourceLearnAutoApply.store(false);
  sourceLearnStopRequest.store(true);

  const std::array<std::pair<ParameterId, float>, 7> saved{
      {{ParameterId::cleanup, preLearnValues.cleanup},
       {ParameterId::noiseFloor, preLearnValues.noiseFloor},
       {ParameterId::highPass, preLearnValues.highPass},
       {ParameterId::targetLevel, preLearnValues.targetLevel},
       {ParameterId::studioCharacter, preLearnValues.studioCharacter},
       {ParameterId::preampDrive, preLearnValues.preampDrive},
       {ParameterId::optoAmount, preLearnValues.optoAmount}}};
  for (const auto& [id, value] : saved) writeParameterWithGesture(id, value);

  sourceLearnProgress.store(0.0f);
  sourceLearnResult.profileIndex.store(0);
  sourceLearnResult.confidence.store(0.0f);
  sourceLearnState.store(0);
}
