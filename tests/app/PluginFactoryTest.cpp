// The plug-in's factory hands every processor it makes the GUI editor: the standalone holder's and
// a VST3 host's processors create this editor, at their host's default size, not the framework's
// generic one.
#include <gtest/gtest.h>

#include <memory>

#include "app/PluginFactory.h"
#include "editor/PluginEditor.h"

namespace {

TEST(PluginFactory, ItsProcessorsCreateTheEditorForEitherWrapper) {
  const juce::ScopedJuceInitialiser_GUI gui;
  const struct {
    juce::AudioProcessor::WrapperType type;
    int height;
  } cases[] = {{juce::AudioProcessor::wrapperType_Standalone, 623}, {juce::AudioProcessor::wrapperType_VST3, 577}};
  for (const auto& c : cases) {
    // As the wrappers' own creation does: the type is set for the one processor made next.
    juce::AudioProcessor::setTypeOfNextNewPlugin(c.type);
    const std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE(processor->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    EXPECT_NE(dynamic_cast<CorvaneMelodrixAudioProcessorEditor*>(editor.get()), nullptr) << c.height;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), c.height);
    processor->editorBeingDeleted(editor.get());
  }
}

}  // namespace
