// An export through the section pipeline, every stage and both whole-source passes on, over a
// source long enough for the inline reference measurement to fire in every pass: the section
// threads, the measurement's workers and the job's thread all touch the private processor. Built
// and run under ThreadSanitizer and AddressSanitizer (scripts/sanitize); what it exists for is that
// the sanitizers stay silent. The bytes it writes are compared with a block-by-block export in the
// export job's own tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "jobs/ExportJob.h"
#include "processor/PluginProcessor.h"
#include "tests/support/EveryStageOn.h"

namespace {

TEST(ExportPipelineSoakTest, EveryStageAndBothPassesThroughThePipeline) {
  const juce::ScopedJuceInitialiser_GUI juce;
  const auto folder =
      juce::File::getSpecialLocation(juce::File::tempDirectory)
          .getChildFile("corvane_export_pipeline_soak_" + juce::String(juce::Time::currentTimeMillis()));
  ASSERT_TRUE(folder.createDirectory());
  const double rate = 48000.0;
  // Past the 12 s reference buffer, and no whole number of blocks.
  const int frames = static_cast<int>(12.5 * rate);
  const auto source = folder.getChildFile("mix.wav");
  {
    juce::AudioBuffer<float> audio(2, frames);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int i = 0; i < frames; ++i) {
      const double t = i / rate;
      const auto chord =
          static_cast<float>(0.2 * (std::sin(2.0 * M_PI * 220.0 * t) + std::sin(2.0 * M_PI * 277.0 * t)));
      audio.setSample(0, i, chord + noise(random));
      audio.setSample(1, i, 0.8f * chord + noise(random));
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(source.createOutputStream().release(), rate, 2, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, frames));
  }

  CorvaneMelodrixAudioProcessor live;
  auto processor = corvane::io::ExportJob::createPrivateProcessor(live, corvane::io::OutputFormat::flac, 2, rate);
  corvane::test::switchEveryStageOn(*processor, true);
  const int latency = processor->getLatencySamples();
  const auto target = folder.getChildFile("mix_processed.flac");
  corvane::io::ExportJob job(std::move(processor), source, target, corvane::io::OutputFormat::flac, 320, latency,
                             corvane::io::ExportJob::ceilingsFor(corvane::io::OutputFormat::flac, live));
  job.run({});
  EXPECT_TRUE(job.result().success) << job.result().error;
  EXPECT_EQ(job.result().framesWritten, frames);
  EXPECT_GE(job.privateProcessor().referenceAnalysisCount.load(), 3u);
  folder.deleteRecursively();
}

}  // namespace
