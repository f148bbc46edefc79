#include "app/PluginFactory.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
  // Installed here, in the plug-in's own code, so that the processor library never links the GUI
  // editor: every processor this factory makes, standalone or in a host, shows the real editor.
  CorvaneMelodrixAudioProcessor::setEditorFactory(&CorvaneMelodrixAudioProcessorEditor::create);
  return new CorvaneMelodrixAudioProcessor();
}
