/*
 * Writes ADM BWF files with AdmBwfWriter into a scratch folder, then reads the bytes back with
 * small readers of its own and compares both ends. Data runs from testSample through writeFile to
 * disk, then through readBytes and walkBw64 into chunks, and parseXml turns the axml chunk into a
 * tree of XmlNode. The readers report trouble in an error string instead of asserting, so a test
 * has to check that string before it uses the result. The writer goes through create, write and
 * finalise in that order, and the target is replaced only once finalise succeeds.
 */
#include "io/AdmBwfWriter.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/io/ExternalTool.h"

namespace {

using corvane::io::AdmBwfWriter;

// ---- a minimal tree over expat, which rejects anything that is not well-formed XML 1.0 ----------

struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  // Each node owns its children on the heap, so the raw parent pointers, and the parser's pointer
  // to the open element, stay valid when this vector grows or the root pointer is moved out.
  std::vector<std::unique_ptr<XmlNode>> children;
  XmlNode* parent = nullptr;

  // Looks at direct children only and keeps document order, which the tests rely on when they
  // index the result by track.
  [[nodiscard]] std::vector<const XmlNode*> all(const std::string& childName) const {
    std::vector<const XmlNode*> out;
    for (const auto& c : children)
      if (c->name == childName) out.push_back(c.get());
    return out;
  }
  [[nodiscard]] const XmlNode* first(const std::string& childName) const {
    for (const auto& c : children)
      if (c->name == childName) return c.get();
    return nullptr;
  }
  // Returns a visible marker instead of an empty string, so a failed comparison tells an absent
  // attribute from an empty one.
  [[nodiscard]] std::string attr(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string("<missing>") : it->second;
  }
};

// State shared by the expat callbacks, which are plain C function pointers and reach it through
// the user data pointer. current is the innermost open element, and is null before the root opens
// and after it closes.
struct XmlParse {
  std::unique_ptr<XmlNode> root;
  XmlNode* current = nullptr;
  std::string error;
};

// Returns the root element, or null with error set to expat's message and line. error is left
// alone on success. On failure the partly built tree is freed with the local state.
std::unique_ptr<XmlNode> parseXml(const std::string& document, std::string& error) {
  XmlParse state;
  // Without namespace processing, element names arrive as written and xmlns is reported as an
  // ordinary attribute, which the layout test reads from the root.
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& s = *static_cast<XmlParse*>(data);
        auto node = std::make_unique<XmlNode>();
        node->name = name;
        // expat passes names and values alternately in one array ended by a null name, hence the
        // step of two.
        for (int i = 0; attrs[i] != nullptr; i += 2) node->attributes[attrs[i]] = attrs[i + 1];
        node->parent = s.current;
        // Taken before the move below empties node, because the new element must become current
        // whichever owner receives it.
        XmlNode* raw = node.get();
        if (s.current == nullptr)
          s.root = std::move(node);
        else
          s.current->children.push_back(std::move(node));
        s.current = raw;
      },
      [](void* data, const XML_Char*) {
        auto& s = *static_cast<XmlParse*>(data);
        // Closing the root sets current back to null, since the root has no parent.
        s.current = s.current->parent;
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<XmlParse*>(data);
    // expat may deliver one run of text in several calls, so the pieces are appended. Whitespace
    // between child elements also ends up in the parent's text.
    if (s.current != nullptr) s.current->text.append(text, static_cast<std::size_t>(length));
  });
  // The final argument marks this as the whole document, so an element left open at the end is an
  // error too.
  if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_ERROR) {
    // The message and line number come from the parser, so they are copied out before it is freed.
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    return nullptr;
  }
  XML_ParserFree(parser);
  return std::move(state.root);
}

// ---- the container, walked chunk by chunk from the bytes -----------------------------------------

std::uint64_t le(const std::string& bytes, std::size_t offset, int size) {
  std::uint64_t v = 0;
  // Goes from the highest byte down, so the first byte in the file ends up lowest: bytes 80 BB 00
  // 00 give 0xBB80, which is 48000. There is no bounds check, so offset + size must lie within
  // bytes.
  for (int i = size - 1; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
  return v;
}

struct Chunk {
  std::string id;
  std::size_t headerOffset = 0;
  std::uint64_t size = 0;  // the real payload size (from ds64 for "data")
  std::string payload;
};

struct Walk {
  std::vector<Chunk> chunks;
  std::uint64_t ds64RiffSize = 0;
  std::uint64_t ds64DataSize = 0;
  std::string error;
};

// Splits the file into chunks in file order. On a structural fault it stops and sets error, and
// chunks then holds just those read before the fault.
Walk walkBw64(const std::string& file) {
  Walk w;
  // The length test comes first because the later reads need 12 bytes. The 32-bit size must be all
  // ones, which in BW64 means that the real size is in ds64.
  if (file.size() < 12 || file.compare(0, 4, "BW64") != 0 || le(file, 4, 4) != 0xFFFFFFFFu ||
      file.compare(8, 4, "WAVE") != 0) {
    w.error = "no BW64/WAVE header";
    return w;
  }
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    Chunk c;
    c.id = file.substr(pos, 4);
    c.headerOffset = pos;
    c.size = le(file, pos + 4, 4);
    if (c.id == "ds64") {
      w.ds64RiffSize = le(file, pos + 8, 8);
      w.ds64DataSize = le(file, pos + 16, 8);
    }
    // Only data may defer its size. The value comes from a ds64 chunk already seen, so ds64 has to
    // precede data; otherwise ds64DataSize would still be 0 here.
    if (c.size == 0xFFFFFFFFu) {
      if (c.id != "data") {
        w.error = "a chunk other than data defers its size";
        return w;
      }
      c.size = w.ds64DataSize;
    }
    // Needed before the copy below, as substr would quietly shorten a payload that runs past the
    // end.
    if (pos + 8 + c.size > file.size()) {
      w.error = "chunk " + c.id + " runs past the end of the file";
      return w;
    }
    c.payload = file.substr(pos + 8, c.size);
    w.chunks.push_back(c);
    // Chunks start on even offsets, so an odd payload is followed by one pad byte that its size
    // leaves out: 18009 bytes of samples move pos by 8 + 18009 + 1 = 18018.
    pos += 8 + c.size + (c.size & 1u);
  }
  // Catches one to seven leftover bytes, too few for a chunk header, and also a missing pad byte
  // after an odd last chunk, which puts pos one past the end.
  if (pos != file.size()) w.error = "trailing bytes after the last chunk";
  return w;
}

// Binary mode keeps every byte as stored. A file that can't be opened gives an empty string, which
// walkBw64 reports as having no header.
std::string readBytes(const juce::File& f) {
  std::ifstream in(f.getFullPathName().toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** Sample of track t at frame i, a distinct value per track so interleaving errors show. */
float testSample(int t, int i) { return static_cast<float>(((i * 37 + t * 101) % 2001) - 1000) / 1000.0f; }

// Works out the 24-bit value separately from the writer. Each sign has its own scale so that both
// ends fit the range: -1.0 gives -8388608 and 1.0 gives 8388607. With a single scale of 8388608,
// 1.0 would be one too large.
std::int32_t expected24(float x) {
  const double v = std::clamp(static_cast<double>(x), -1.0, 1.0);
  return static_cast<std::int32_t>(std::lround(v < 0 ? v * 8388608.0 : v * 8388607.0));
}

// Gives each test its own randomly named folder, so tests can count its entries exactly and
// parallel runs don't collide. The folder is deleted with all its contents afterwards.
class AdmFixture : public testing::Test {
 protected:
  void SetUp() override {
    dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
              .getChildFile("corvane_adm_" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE(dir.createDirectory());
  }
  void TearDown() override { dir.deleteRecursively(); }

  /** Writes `frames` frames of testSample in blocks of `block`; false with the error on failure. */
  bool writeFile(const juce::File& target, int tracks, int frames, const juce::String& name, juce::String& error,
                 int block = 1000) {
    auto writer = AdmBwfWriter::create(target, tracks, name, error);
    if (writer == nullptr) return false;
    juce::AudioBuffer<float> buffer(tracks, block);
    for (int start = 0; start < frames; start += block) {
      // The last block may be short: 4801 frames make four blocks of 1000 and one of 801. Just the
      // n frames filled here are passed on, so older samples left in the buffer never reach the
      // file.
      const int n = std::min(block, frames - start);
      for (int t = 0; t < tracks; ++t)
        for (int i = 0; i < n; ++i) buffer.setSample(t, i, testSample(t, start + i));
      if (!writer->write(buffer, 0, n, error)) return false;
    }
    return writer->finalise(error);
  }

  juce::File dir;
};

struct TrackCase {
  int tracks;
  int frames;
};

class AdmLayout : public AdmFixture, public testing::WithParamInterface<TrackCase> {};

// Runs one written file through every reader: chunk order and offsets, fmt and bext fields,
// samples, chna records, the XML model, and finally ffprobe. ASSERT guards whatever later lines
// index or dereference, while EXPECT lets the remaining checks go on.
TEST_P(AdmLayout, ChunksSamplesAndModelAgree) {
  const auto [n, frames] = GetParam();
  const auto target = dir.getChildFile("take.wav");
  juce::String error;
  ASSERT_TRUE(writeFile(target, n, frames, "take", error)) << error;
  EXPECT_TRUE(error.isEmpty());
  // Counts visible entries, and the next line counts names starting with a dot, so a leftover
  // temporary file is noticed either way.
  EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
  EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles, ".*"), 0) << "no temporary file stays behind";

  const std::string bytes = readBytes(target);
  const Walk w = walkBw64(bytes);
  ASSERT_TRUE(w.error.empty()) << w.error;
  std::vector<std::string> ids;
  for (const auto& c : w.chunks) ids.push_back(c.id);
  ASSERT_EQ(ids, (std::vector<std::string>{"ds64", "fmt ", "bext", "chna", "data", "axml"}));
  // The RIFF size leaves out the first 8 bytes, the BW64 tag and the size field itself.
  EXPECT_EQ(w.ds64RiffSize, bytes.size() - 8);
  const std::uint64_t dataBytes = 3ull * static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(frames);
  EXPECT_EQ(w.ds64DataSize, dataBytes) << "the ds64 data length never counts the pad byte";
  // The last field of ds64, its table length: the payload covers bytes 20 to 47, with two 8-byte
  // sizes and an 8-byte sample count ahead of this one. Zero means that no extra chunk sizes
  // follow.
  EXPECT_EQ(le(bytes, 44, 4), 0u);

  // Byte offsets of the fixed layout.
  EXPECT_EQ(w.chunks[0].headerOffset, 12u);
  // Each offset is the one before plus 8 header bytes and the payload: 12 + 8 + 28 = 48, 48 + 8 +
  // 16 = 72, 72 + 8 + 602 = 682, and 682 + 8 + 4 + 40n = 694 + 40n.
  EXPECT_EQ(w.chunks[1].headerOffset, 48u);
  EXPECT_EQ(w.chunks[2].headerOffset, 72u);
  EXPECT_EQ(w.chunks[3].headerOffset, 682u);
  EXPECT_EQ(w.chunks[4].headerOffset, 694u + 40u * static_cast<unsigned>(n));
  EXPECT_EQ(le(bytes, w.chunks[4].headerOffset + 4, 4), 0xFFFFFFFFu);
  const std::size_t axmlAt = w.chunks[4].headerOffset + 8 + dataBytes + (dataBytes & 1u);
  EXPECT_EQ(w.chunks[5].headerOffset, axmlAt);
  if ((dataBytes & 1u) != 0) {
    EXPECT_EQ(bytes[axmlAt - 1], '\0');
  }

  const std::string& fmt = w.chunks[1].payload;
  EXPECT_EQ(le(fmt, 0, 2), 1u);
  EXPECT_EQ(le(fmt, 2, 2), static_cast<unsigned>(n));
  EXPECT_EQ(le(fmt, 4, 4), 48000u);
  // Bytes per second: 48000 frames of 3 bytes for each track.
  EXPECT_EQ(le(fmt, 8, 4), 144000u * static_cast<unsigned>(n));
  EXPECT_EQ(le(fmt, 12, 2), 3u * static_cast<unsigned>(n));
  EXPECT_EQ(le(fmt, 14, 2), 24u);

  const std::string& bext = w.chunks[2].payload;
  ASSERT_EQ(bext.size(), 602u);
  // The text fields have a fixed width. Going through c_str() stops the comparison at the first
  // zero byte, so the padding is ignored.
  EXPECT_STREQ(bext.substr(0, 256).c_str(), "Corvane Audio tuned vocal ADM BWF");
  EXPECT_STREQ(bext.substr(256, 32).c_str(), "Corvane Audio");
  EXPECT_EQ(bext.substr(288, 16), "Corvane-Melodrix");
  // The date and time depend on when the test runs, so only a separator is checked in each; both
  // are compared with what ffprobe reads further down.
  EXPECT_EQ(bext[320 + 4], '-');
  EXPECT_EQ(bext[330 + 2], ':');
  EXPECT_EQ(le(bext, 338, 8), 0u);
  EXPECT_EQ(le(bext, 346, 2), 2u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(le(bext, 412 + 2 * static_cast<std::size_t>(i), 2), 0x7FFFu);

  // Samples: interleaved 24-bit little-endian, track by track within each frame.
  const std::string& data = w.chunks[4].payload;
  // Checks about a hundred frames spread over the file instead of all of them: 48000 frames give a
  // step of 494. The max keeps the step at 1 when there are fewer than 97 frames.
  for (int i = 0; i < frames; i += std::max(1, frames / 97)) {
    for (int t = 0; t < n; ++t) {
      const std::size_t at =
          (static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(t)) * 3;
      // Sign-extends 24 bits: shifting left by 8 puts the sample's top bit into the sign bit, and
      // the signed shift back copies it down. FF FF FF becomes 0xFFFFFF00 and then -1.
      auto raw = static_cast<std::int32_t>(le(data, at, 3) << 8) >> 8;
      ASSERT_EQ(raw, expected24(testSample(t, i))) << "frame " << i << " track " << t;
    }
  }

  // chna: one record per track, each naming the IDs the document uses for that track.
  const std::string& chna = w.chunks[3].payload;
  ASSERT_EQ(chna.size(), 4u + 40u * static_cast<unsigned>(n));
  EXPECT_EQ(le(chna, 0, 2), static_cast<unsigned>(n));
  EXPECT_EQ(le(chna, 2, 2), static_cast<unsigned>(n));
  std::map<std::string, std::pair<std::string, std::string>> chnaByUid;  // UID -> (track format, pack format)
  for (int i = 1; i <= n; ++i) {
    // A record is 40 bytes: a 2-byte track index counted from 1, a 12-byte UID, a 14-byte track
    // format ID, an 11-byte pack format ID and one zero byte.
    const std::size_t r = 4 + 40 * static_cast<std::size_t>(i - 1);
    EXPECT_EQ(le(chna, r, 2), static_cast<unsigned>(i));
    chnaByUid[chna.substr(r + 2, 12)] = {chna.substr(r + 14, 14), chna.substr(r + 28, 11)};
    EXPECT_EQ(chna[r + 39], '\0');
  }
  char uid1[16];
  // The number in a UID is zero-padded decimal, so 118 tracks end at ATU_00000118.
  std::snprintf(uid1, sizeof uid1, "ATU_%08d", n);
  EXPECT_EQ(chnaByUid.count(uid1), 1u);

  // The model document, parsed by a strict XML parser.
  const std::string& axml = w.chunks[5].payload;
  std::string parseError;
  const auto root = parseXml(axml, parseError);
  ASSERT_NE(root, nullptr) << parseError;
  EXPECT_EQ(root->name, "ebuCoreMain");
  EXPECT_EQ(root->attr("xmlns"), "urn:ebu:metadata-schema:ebuCore_2014");
  const XmlNode* core = root->first("coreMetadata");
  ASSERT_NE(core, nullptr);
  ASSERT_NE(core->first("format"), nullptr);
  const XmlNode* afe = core->first("format")->first("audioFormatExtended");
  ASSERT_NE(afe, nullptr);
  EXPECT_EQ(afe->attr("version"), "ITU-R_BS.2076-2");

  // Expected times worked out by hand from the frame count at 48 kHz.
  const long long ns = std::llround(static_cast<double>(frames % 48000) * 1e9 / 48000.0);
  char endTime[32];
  std::snprintf(endTime, sizeof endTime, "%02d:%02d:%02d.%09lld", frames / 172800000, (frames / 2880000) % 60,
                (frames / 48000) % 60, ns);

  const auto programmes = afe->all("audioProgramme");
  ASSERT_EQ(programmes.size(), 1u);
  EXPECT_EQ(programmes[0]->attr("audioProgrammeID"), "APR_1001");
  EXPECT_EQ(programmes[0]->attr("audioProgrammeName"), "take");
  EXPECT_EQ(programmes[0]->attr("start"), "00:00:00.000000000");
  EXPECT_EQ(programmes[0]->attr("end"), endTime);
  ASSERT_NE(programmes[0]->first("audioContentIDRef"), nullptr);
  EXPECT_EQ(programmes[0]->first("audioContentIDRef")->text, "ACO_1001");

  const auto contents = afe->all("audioContent");
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0]->attr("audioContentName"), "Tuned Vocal");
  const auto objectRefs = contents[0]->all("audioObjectIDRef");
  ASSERT_EQ(objectRefs.size(), static_cast<std::size_t>(n));

  const auto objects = afe->all("audioObject");
  const auto packs = afe->all("audioPackFormat");
  const auto channels = afe->all("audioChannelFormat");
  const auto streams = afe->all("audioStreamFormat");
  const auto trackFormats = afe->all("audioTrackFormat");
  const auto uids = afe->all("audioTrackUID");
  // The loop over tracks relies on these counts, and each list is entered into byId below.
  for (const auto* list : {&objects, &packs, &channels, &streams, &trackFormats, &uids})
    ASSERT_EQ(list->size(), static_cast<std::size_t>(n)) << "one of each element per track";

  // Every reference resolves, following object -> pack -> channel and UID -> track -> stream -> channel.
  std::map<std::string, const XmlNode*> byId;
  for (const auto* o : objects) byId[o->attr("audioObjectID")] = o;
  for (const auto* p : packs) byId[p->attr("audioPackFormatID")] = p;
  for (const auto* c : channels) byId[c->attr("audioChannelFormatID")] = c;
  for (const auto* s : streams) byId[s->attr("audioStreamFormatID")] = s;
  for (const auto* t : trackFormats) byId[t->attr("audioTrackFormatID")] = t;
  for (const auto* u : uids) byId[u->attr("UID")] = u;
  // Six elements per track must give six different keys, as a repeated ID would overwrite an
  // entry. This has to come before the lookups below, because operator[] adds a null entry for an
  // unknown ID; the null checks after them catch such broken references.
  EXPECT_EQ(byId.size(), static_cast<std::size_t>(6 * n)) << "IDs are unique";

  for (int i = 1; i <= n; ++i) {
    char d[16], u[16];
    // Track 1 gets 1001 here and 00000001 in the UID, so its object is AO_1001 and its UID is
    // ATU_00000001.
    std::snprintf(d, sizeof d, "%04d", 1000 + i);
    std::snprintf(u, sizeof u, "%08d", i);
    // With more than one track, only the first is Left; every later one is expected to be Right,
    // both in name and in position.
    const std::string name = n == 1 ? "Tuned Vocal" : (i == 1 ? "Tuned Vocal Left" : "Tuned Vocal Right");
    SCOPED_TRACE("track " + std::to_string(i));
    EXPECT_EQ(objectRefs[static_cast<std::size_t>(i - 1)]->text, std::string("AO_") + d);

    const XmlNode* object = byId[std::string("AO_") + d];
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->attr("audioObjectName"), name);
    EXPECT_EQ(object->attr("duration"), endTime);
    ASSERT_NE(object->first("audioPackFormatIDRef"), nullptr);
    ASSERT_NE(object->first("audioTrackUIDRef"), nullptr);
    const std::string packId = object->first("audioPackFormatIDRef")->text;
    const std::string uid = object->first("audioTrackUIDRef")->text;
    EXPECT_EQ(uid, std::string("ATU_") + u);

    const XmlNode* pack = byId[packId];
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->attr("typeDefinition"), "Objects");
    const std::string channelId = pack->first("audioChannelFormatIDRef")->text;
    const XmlNode* channel = byId[channelId];
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->attr("audioChannelFormatName"), name);
    const XmlNode* block = channel->first("audioBlockFormat");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->attr("audioBlockFormatID"), std::string("AB_0003") + d + "_00000001");
    EXPECT_EQ(block->attr("duration"), endTime);
    // Each object sits where its name says, so that a renderer plays a stereo export in stereo
    // and not as a mono sum at front centre: Left at X -1, Right at X +1, a lone vocal at X 0.
    const auto positions = block->all("position");
    ASSERT_EQ(positions.size(), 3u);
    const char* x = n == 1 ? "0.000000" : (i == 1 ? "-1.000000" : "1.000000");
    // The index fixes the order of the position elements as X, Y, Z, besides their values.
    for (const auto& [index, coordinate, value] :
         {std::tuple{0, "X", x}, std::tuple{1, "Y", "1.000000"}, std::tuple{2, "Z", "0.000000"}}) {
      EXPECT_EQ(positions[static_cast<std::size_t>(index)]->attr("coordinate"), coordinate);
      EXPECT_EQ(positions[static_cast<std::size_t>(index)]->text, value) << coordinate;
    }
    EXPECT_EQ(block->first("cartesian")->text, "1");
    EXPECT_EQ(block->first("gain")->text, "1.000000");

    const XmlNode* trackUid = byId[uid];
    ASSERT_NE(trackUid, nullptr);
    EXPECT_EQ(trackUid->attr("sampleRate"), "48000");
    EXPECT_EQ(trackUid->attr("bitDepth"), "24");
    const std::string trackFormatId = trackUid->first("audioTrackFormatIDRef")->text;
    // The UID must point to the same pack as the object does, so the two routes through the model
    // meet.
    EXPECT_EQ(trackUid->first("audioPackFormatIDRef")->text, packId);
    const XmlNode* trackFormat = byId[trackFormatId];
    ASSERT_NE(trackFormat, nullptr);
    const XmlNode* stream = byId[trackFormat->first("audioStreamFormatIDRef")->text];
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->first("audioChannelFormatIDRef")->text, channelId);
    // The stream points back to the track format that led to it, so this link is checked in both
    // directions.
    EXPECT_EQ(stream->first("audioTrackFormatIDRef")->text, trackFormatId);

    // chna record i binds the same UID to the same track and pack formats.
    ASSERT_EQ(chnaByUid.count(uid), 1u);
    EXPECT_EQ(chnaByUid[uid].first, trackFormatId);
    EXPECT_EQ(chnaByUid[uid].second, packId);
  }

  // An independent reader opens the file with the same shape.
  const auto probe = corvane::test::runTool(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample:format=duration:"
      "format_tags -of default=noprint_wrappers=1 " +
      corvane::test::shellQuote(target.getFullPathName().toStdString()));
  ASSERT_EQ(probe.exitCode, 0) << probe.text;
  auto kv = corvane::test::keyValues(probe.text);
  SCOPED_TRACE(probe.text);
  EXPECT_EQ(kv["codec_name"], "pcm_s24le");
  EXPECT_EQ(kv["sample_rate"], "48000");
  EXPECT_EQ(kv["channels"], std::to_string(n));
  // One frame lasts about 2.08e-5 s, so this tolerance fails a duration that is off by a single
  // frame.
  EXPECT_NEAR(std::atof(kv["duration"].c_str()), frames / 48000.0, 1e-5);
  // FFmpeg maps the bext description to "comment" and the originator to "encoded_by".
  EXPECT_EQ(kv["TAG:comment"], "Corvane Audio tuned vocal ADM BWF");
  EXPECT_EQ(kv["TAG:encoded_by"], "Corvane Audio");
  EXPECT_EQ(kv["TAG:date"], bext.substr(320, 10));
  EXPECT_EQ(kv["TAG:creation_time"], bext.substr(330, 8));
  EXPECT_EQ(kv["TAG:time_reference"], "0");
  EXPECT_EQ(kv["bits_per_sample"], "24");
  EXPECT_EQ(kv["TAG:originator_reference"], "Corvane-Melodrix");
}

// The 3-track case is the one with odd data, 3 * 3 * 2001 = 18009 bytes, and so the one that tests
// the pad byte here. 118 is the highest track count the writer accepts. Apart from 48000, the
// frame counts end in a short block.
INSTANTIATE_TEST_SUITE_P(Tracks, AdmLayout,
                         testing::Values(TrackCase{1, 48000}, TrackCase{2, 4801}, TrackCase{3, 2001},
                                         TrackCase{118, 1201}),
                         [](const auto& param) { return std::to_string(param.param.tracks) + "tracks"; });

TEST_F(AdmFixture, TimesOfOneSecondAndOneFrame) {
  // One frame lasts 1e9 / 48000 = 20833.33 ns, which rounds to 20833. Its 3 data bytes also need a
  // pad byte before axml.
  for (const auto& [frames, end] : {std::pair{48000, "00:00:01.000000000"}, std::pair{1, "00:00:00.000020833"}}) {
    const auto target = dir.getChildFile("t.wav");
    juce::String error;
    ASSERT_TRUE(writeFile(target, 1, frames, "t", error)) << error;
    const Walk w = walkBw64(readBytes(target));
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_NE(w.chunks.back().payload.find(std::string("end=\"") + end + "\""), std::string::npos) << end;
  }
}

// Control characters that XML 1.0 forbids are dropped, while a tab survives. A parser turns a bare
// tab in an attribute into a space, so reading a tab back shows that it was written as a character
// reference. A name that is empty, or becomes empty once cleaned, gets the default.
TEST_F(AdmFixture, ProgrammeNameIsSanitisedAndEscaped) {
  struct NameCase {
    juce::String given;
    std::string parsed;  // what a strict parser reads back from the attribute
  };
  const NameCase cases[] = {
      {"Rock & \"Roll\" <take> 'one'", "Rock & \"Roll\" <take> 'one'"},
      {juce::String("bell") + juce::String::charToString(0x07) + "esc" + juce::String::charToString(0x1B) + "end",
       "bellescend"},
      {juce::String("tab\there"), "tab\there"},
      {juce::String(), "Corvane Tuned Vocal"},
      {juce::String::charToString(0x01), "Corvane Tuned Vocal"},
      {juce::String::fromUTF8("Ünïcødé \xF0\x9F\x8E\xA4"), "Ünïcødé \xF0\x9F\x8E\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parsed);
    const auto target = dir.getChildFile("n.wav");
    juce::String error;
    ASSERT_TRUE(writeFile(target, 2, 10, c.given, error)) << error;
    const Walk w = walkBw64(readBytes(target));
    ASSERT_TRUE(w.error.empty());
    const std::string& axml = w.chunks.back().payload;
    // Parsing back would accept other valid spellings, so this case also pins the exact escapes
    // for all five special characters.
    if (c.given.containsChar('&')) {
      EXPECT_NE(axml.find("Rock &amp; &quot;Roll&quot; &lt;take&gt; &apos;one&apos;"), std::string::npos);
    }
    std::string parseError;
    const auto root = parseXml(axml, parseError);
    ASSERT_NE(root, nullptr) << parseError;
    const auto* programme =
        root->first("coreMetadata")->first("format")->first("audioFormatExtended")->first("audioProgramme");
    EXPECT_EQ(programme->attr("audioProgrammeName"), c.parsed);
  }
}

TEST_F(AdmFixture, RefusesTrackCountsOutsideOneTo118BeforeTouchingAnything) {
  const auto target = dir.getChildFile("x.wav");
  for (int tracks : {0, -1, 119}) {
    // Starts with old text to show that create replaces the message.
    juce::String error = "stale";
    EXPECT_EQ(AdmBwfWriter::create(target, tracks, "x", error), nullptr);
    EXPECT_EQ(error, "ADM BWF supports from 1 through 118 object tracks.");
  }
  // Hidden entries are counted as well, so not even a temporary file may have been created.
  EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// The inner scope destroys the writer after a write but without finalise, which must discard its
// output. The second half then finishes a file on the same path and expects it to replace the old
// text.
TEST_F(AdmFixture, AnUnfinishedWriterLeavesNoFileAndTheOldTargetIntact) {
  const auto target = dir.getChildFile("keep.wav");
  ASSERT_TRUE(target.replaceWithText("old contents"));
  {
    juce::String error;
    auto writer = AdmBwfWriter::create(target, 2, "keep", error);
    ASSERT_NE(writer, nullptr) << error;
    juce::AudioBuffer<float> buffer(2, 100);
    buffer.clear();
    ASSERT_TRUE(writer->write(buffer, 0, 100, error));
  }
  EXPECT_EQ(target.loadFileAsString(), "old contents");
  EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles, "*"), 1) << "the temporary file is gone";

  juce::String error;
  ASSERT_TRUE(writeFile(target, 1, 10, "keep", error)) << error;
  EXPECT_EQ(readBytes(target).substr(0, 4), "BW64") << "a finished file replaces the old one";
  EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

TEST_F(AdmFixture, StateAndBlockErrors) {
  const auto target = dir.getChildFile("s.wav");
  juce::String error;
  auto writer = AdmBwfWriter::create(target, 2, "s", error);
  ASSERT_NE(writer, nullptr);
  juce::AudioBuffer<float> mono(1, 10), stereo(2, 10);
  stereo.clear();
  const struct {
    const juce::AudioBuffer<float>* buffer;
    // In turn: too few channels, a negative start, a range one frame past the end (5 + 6 = 11 of
    // 10), and a negative count.
    int first, count;
  } bad[] = {{&mono, 0, 10}, {&stereo, -1, 5}, {&stereo, 5, 6}, {&stereo, 0, -1}};
  for (const auto& b : bad) {
    EXPECT_FALSE(writer->write(*b.buffer, b.first, b.count, error));
    EXPECT_EQ(error, "Invalid audio block for ADM BWF export.");
  }
  // Refused blocks add no frames and leave the writer usable: the valid write that follows
  // succeeds and clears the error.
  EXPECT_EQ(writer->framesWritten(), 0);
  ASSERT_TRUE(writer->write(stereo, 0, 10, error));
  EXPECT_TRUE(error.isEmpty());
  ASSERT_TRUE(writer->finalise(error));
  EXPECT_TRUE(writer->finalise(error)) << "a second finalise changes nothing";
  EXPECT_FALSE(writer->write(stereo, 0, 10, error));
  EXPECT_EQ(error, "ADM BWF writer is already closed.");
  // Taken after finalise and before the writer is destroyed, so any change made by the destructor
  // would show.
  const auto size = target.getSize();
  writer.reset();
  EXPECT_EQ(target.getSize(), size) << "destroying a finished writer keeps its file";
}

TEST_F(AdmFixture, SampleConversionClampsAndRoundsHalvesAwayFromZero) {
  const auto target = dir.getChildFile("c.wav");
  const float in[] = {-1.0f, 1.0f, -2.0f, 3.0f, 0.0f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
  // 0.5 * 8388607 is 4194303.5 and rounds up to 4194304, while -0.5 * 8388608 is exactly -4194304.
  // Values beyond full scale are clamped, and NaN becomes silence.
  const std::int32_t out[] = {-8388608, 8388607, -8388608, 8388607, 0, 4194304 /* 4194303.5 */, -4194304, 0};
  juce::AudioBuffer<float> buffer(1, 8);
  for (int i = 0; i < 8; ++i) buffer.setSample(0, i, in[i]);
  juce::String error;
  auto writer = AdmBwfWriter::create(target, 1, "c", error);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->write(buffer, 0, 8, error));
  ASSERT_TRUE(writer->finalise(error));
  const Walk w = walkBw64(readBytes(target));
  ASSERT_TRUE(w.error.empty());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(static_cast<std::int32_t>(le(w.chunks[4].payload, 3 * static_cast<std::size_t>(i), 3) << 8) >> 8, out[i]);
}

// A folder with the target's name must make create fail right away, and the folder must still be
// there afterwards.
TEST_F(AdmFixture, AFolderAtTheTargetCannotBeOpened) {
  const auto target = dir.getChildFile("folder.wav");
  ASSERT_TRUE(target.createDirectory());
  juce::String error;
  EXPECT_EQ(AdmBwfWriter::create(target, 1, "f", error), nullptr);
  EXPECT_EQ(error, "Could not open the ADM BWF output file.");
  EXPECT_TRUE(target.isDirectory());
}

}  // namespace
