/*
 * Builds a captioned slider for one plug-in parameter, with its help text and switching rule. The
 * constructor looks up the tooltip and the partner switch by parameter id, attaches the slider to
 * the state tree and hooks the end of a drag, so that a raised amount turns its partner on. The
 * knob also listens to its slider's mouse events: they repaint it, and painting asks
 * isValueBoxShown whether to draw the value over the slider. Static layout functions supply the
 * sizes that resized applies. The state tree must outlive the knob, since the drag hook keeps a
 * reference to it.
 */
#include "ui/ParameterKnob.h"

#include <algorithm>
#include <cmath>

#include "ui/ComponentProperties.h"
#include "ui/UiFont.h"

namespace corvane::ui {

namespace {
// Past the plate's screws, whose heads reach 9.15 px in from either side.
constexpr int kPlateCaptionInset = 10;
}  // namespace

// Built on the first call and kept until the program ends, so the reference handed out stays
// valid. Keys must match parameter ids exactly, case included, and a repeated id would leave just
// one row. The texts are plain char pointers that become juce::String later, which expects ASCII
// there; a dash or an accent would need the CharPointer_UTF8 route that the meter's tooltips take.
const std::map<juce::String, const char*>& controlTips() {
  // The layout's 60 parameters plus ids it does not define; those rows never match a knob.
  static const std::map<juce::String, const char*> tips{
      {"amount",
       "Correction Amount - how firmly a detected note is pulled to the nearest pitch in the current key. 0% leaves "
       "pitch untouched. Up to 70% is transparent correction that keeps natural drift; past 70% opens the hard-tune "
       "zone, where the retune time collapses toward instant and notes snap rather than glide."},
      {"retune",
       "Retune Time - how long correction takes to reach the target note, in milliseconds. Yota starts at 5 ms. Short "
       "values snap for a modern locked sound; long values preserve scoops and slides. In the Hard Tune zone the "
       "engine uses one fifth (0.20x) of the displayed time, so 5 ms behaves like a 1 ms lock."},
      {"humanize",
       "Transition Protection - how far correction backs off while the voice is moving between notes. At higher values "
       "the slide between two notes is left alone and only the settled note is corrected, so runs and scoops keep "
       "their shape instead of being flattened."},
      {"vibrato",
       "Vibrato Preservation - how much of the singer's own vibrato survives. Lower values flatten movement toward the "
       "target. Hard Tune squares this control internally: the midpoint preserves only one quarter of the detected "
       "motion, so most of the range locks harder than a linear blend and only the top end keeps nearly all natural "
       "vibrato."},
      {"melodrix_enable",
       "Melodrix - bypasses or engages pitch correction without changing its settings. Off preserves the performance; "
       "On follows the selected key, scale and correction style."},
      {"mode",
       "Correction Mode - selects the pitch engine's timing character. Live prioritises short monitoring delay; Studio "
       "spends more look-ahead on a steadier lock."},
      {"key",
       "Key - selects the root note used to build valid pitch targets. Auto follows detection; a named note holds that "
       "root until changed."},
      {"scale",
       "Scale - chooses which notes around the root are legal targets. Chromatic allows every semitone; musical scales "
       "keep correction inside the song."},
      {"low_latency",
       "Low Latency - uses the fastest monitoring path for recording and live performance. Disable it when latency "
       "matters less than the most settled studio correction. Because it changes latency, a change made during "
       "playback is held and applies when the transport stops."},
      {"pitch_bypass",
       "Pitch Bypass - removes pitch correction and pitch effects while leaving the rest of the vocal chain active for "
       "a fair tuning comparison."},
      {"pitch_fx_enable",
       "Pitch FX - engages creative transpose and fine shift. It is separate from corrective tuning, so it can be "
       "bypassed without losing correction settings."},
      {"formant",
       "Formant Compensation - holds the vocal tract character still while pitch moves, so a shifted note stays the "
       "same voice instead of sounding chipmunked or hollow."},
      {"mix",
       "Pitch Mix - blend between the pitch-corrected signal and the latency-matched dry signal. 100% is fully "
       "corrected; lower values sit the tuned voice underneath the original performance."},
      {"max_shift",
       "Maximum Shift - a ceiling, in cents, on how far correction may move any note. It stops a mis-detected octave "
       "or a deliberate slide from being dragged onto the wrong pitch."},
      {"transpose",
       "Transpose - utility pitch shift in whole semitones, applied on top of correction. This is a musical "
       "transposition, not tuning."},
      {"pitch_shift",
       "Pitch Shift - utility fine shift in cents, on top of correction and transpose. Use it to sit a double slightly "
       "off the lead."},
      {"cleanup",
       "Cleanup - broadband noise reduction applied ahead of correction, so hiss and room tone neither confuse pitch "
       "detection nor get lifted by later gain."},
      {"noise_floor",
       "Learned Noise Floor - the level Cleanup treats as noise rather than signal, measured from the quiet parts of "
       "the take."},
      {"high_pass",
       "Cleanup High Pass - removes rumble, handling and plosive energy below the voice before anything else in the "
       "chain sees it."},
      {"deess_amount",
       "De-Esser Amount - how hard sibilance is held down when the De-Esser switch is on. At zero the stage is silent "
       "even while enabled."},
      {"deess_freq",
       "De-Esser Frequency - the centre of the band the de-esser listens to. Lower it for deep chesty sibilance, raise "
       "it for thin bright esses."},
      {"deess_enable",
       "De-Esser - engages sibilance detection and reduction. Off leaves consonants untouched; On applies the chosen "
       "amount around the selected frequency."},
      {"declick",
       "De-Click - removes short isolated mouth clicks and edit spikes while protecting sustained consonants and "
       "musical transients."},
      {"tone_range",
       "Tone Range - constrains broad tonal correction so the vocal is balanced without being forced into an unnatural "
       "spectral shape. Higher settings permit wider correction."},
      {"air",
       "Air - a gentle shelf above the presence range that opens the top end and adds breath, placed high enough not "
       "to sharpen sibilance."},
      {"low_shelf",
       "Low Shelf - cut or boost everything below the body of the voice. Negative clears mud and rumble; positive adds "
       "weight."},
      {"high_shelf",
       "High Shelf - cut or boost the whole upper band above presence, for broad brightness rather than one narrow "
       "correction."},
      {"smooth_depth",
       "Smooth Depth - how strongly resonant peaks are levelled. It finds narrow ringing build-ups and eases them "
       "without dulling the source."},
      {"spatial_width",
       "IMAGER WIDTH - scales the stereo image the track already has. Below 100% narrows toward mono, above widens the "
       "sides, and the centre is preserved so the result stays mono-compatible. It can only scale side content that "
       "exists: on a mono or dual-mono source there is none, so this does nothing. Use WIDENER to create it first."},
      {"spatial_depth",
       "IMAGER DEPTH - pushes the source front to back using early reflection cues rather than a reverb tail, so it "
       "moves back in the room without becoming wet."},
      {"width_amount",
       "WIDENER - builds a stereo image where there is little or none. It synthesises the missing side content band by "
       "band, then matches the reference stereo picture. This is the control that widens a mono or dual-mono source, "
       "which the IMAGER cannot do: multiplying a mono source's zero side signal by any amount is still zero. Needs a "
       "stereo track - a genuinely one-channel track has no sides to fill."},
      {"pan_depth", "Pan Depth - how far automatic placement is allowed to move a source off centre."},
      {"spatial_enable",
       "IMAGER - engages the width and depth placement controls. Off is the original image untouched; On applies them. "
       "Scales an existing image; it does not create one."},
      {"spatial_detect",
       "Spatial Detect - measures the source image and proposes placement from the audio instead of assuming a fixed "
       "width or depth."},
      {"spatial_auto",
       "Spatial Auto - continuously applies the detected spatial target; disable it to hold manual width and depth "
       "settings."},
      {"width_enable",
       "WIDENER - engages side-content synthesis plus reference-guided width matching. The centre and mono "
       "compatibility are preserved throughout. This is the one that can widen mono."},
      {"side_harmonics",
       "M/S Depth - Off is exact bypass; Low servos Side to about 9 dB below Mid; High is the original harmonic Side "
       "treatment."},
      {"centre_focus",
       "Centre Focus - reduces competing side energy around the vocal body so the lead reads more firmly in the middle "
       "without collapsing the mix to mono. Because it changes latency, a change made during playback is held and "
       "applies when the transport stops."},
      {"centre_focus_amount",
       "Centre Focus Amount - sets how strongly side energy is reduced around the centre vocal. Low is subtle; high "
       "makes the middle more dominant."},
      {"glue_amount",
       "Glue Amount - how firmly the finishing bus pulls the material together. It is slow and gentle by design: it "
       "binds a mix, it does not shape individual hits."},
      {"cd_match_amount",
       "CD Match Amount - how far the signal is moved toward the measured spectral and stereo profile of the matched "
       "reference record."},
      {"harmony_amount",
       "Harmonics - key-aware tonal shaping. It limits off-scale notes and adds sustain to in-scale tones below 1.2 "
       "kHz. Above 30%, the control trades sustain lift for off-scale reduction; at 100%, the reduction ceiling is "
       "twice the lift ceiling."},
      {"premix_energy",
       "Pre-Mix Energy - how much level the pre-mix stage is allowed to add while it balances the source before the "
       "finishing chain."},
      {"target_level",
       "Target Vocal RMS - the average level the vocal is driven toward, so a whole performance lands in a consistent "
       "range."},
      {"master_mix",
       "Dry / Wet - blend of the entire processed chain against the untouched input. At 100% you hear only the "
       "processed path."},
      {"output_ceiling",
       "Output Ceiling - the highest true-peak level allowed to leave the plug-in. Output Protection holds the signal "
       "under this line."},
      {"aurelle_amount",
       "AURELLE Amount - depth of the AURELLE engine. It is an additive character stage, off by default, and sits on "
       "top of the main path rather than replacing any of it."},
      {"reference_depth",
       "Reference Depth - how far the Quillane chart is applied. At full depth the tone, low end and width are pulled "
       "onto the matched record; at half depth they are pulled toward it."},
      {"glue_enable",
       "Glue - engages the slow finishing compressor. It binds the programme gently rather than reshaping individual "
       "peaks."},
      {"harmony_enable",
       "Harmony - creates the configured key-aware harmony voices. Off leaves only the lead; On blends them at Harmony "
       "Amount."},
      {"cd_match_enable",
       "CD Match - engages measured reference-record tone and width correction at the selected depth."},
      {"smooth_enable",
       "Smooth - engages narrow resonance control, reducing ringing peaks while leaving broad brightness and air "
       "intact."},
      {"premix_enable",
       "Pre-Mix - engages the captured source-balancing plan before the creative and finishing stages."},
      {"studio_chain",
       "Studio Chain - engages the coordinated vocal finishing stages as one console path, using the settings already "
       "shown on the surface."},
      {"aurelle_enable",
       "AURELLE - engages the additive character engine. It is off by default and does not replace the main vocal "
       "chain."},
      {"aurelle_mode",
       "AURELLE Mode - selects the character model; Mode changes the colour while Amount controls how much is "
       "blended."},
      {"overdrive_mode",
       "Overdrive - Off disables the selectable drive (Yota retains its subtle built-in foundation). Soft blends 75% "
       "of the reference-voiced curve; Hard applies it fully with anti-aliased saturation."},
      {"classic",
       "Classic - selects the analogue circuit. Off is exact bypass. CIRCUIT 1 is the Class-A, optical and "
       "tube-microphone character path on its own, unchanged from before Circuit 2 existed. CIRCUIT 2 adds the "
       "analogue round-trip behaviours on top of Circuit 1 - an independent pink noise floor that stays present "
       "through silence, and delayed 6 kHz-filtered channel bleed - at -72 dBFS / -54 dB on Low and the approved -60.3 "
       "dBFS / -42 dB on High. Circuit 2 slightly reduces usable loudness range and narrows the image; that is the "
       "hardware trade, not a fault."},
      {"print_headroom",
       "Print Headroom - reserves level before final output so mastering or codec stages receive working room instead "
       "of a file parked at the ceiling."},
      {"print_headroom_amount",
       "Print Headroom Amount - sets how much level is reserved. Higher values create more downstream margin and a "
       "quieter print."},
      {"output_protect",
       "Output Protection - engages the final true-peak limiter so inter-sample peaks stay under Output Ceiling."},
      {"loudness_target_enable",
       "Loudness Target - measures the complete processed source, freezes one stereo-linked gain, and feeds the "
       "existing Output Protection ceiling. If the requested LUFS would need unsafe peak control or less than 9 dB "
       "peak-to-loudness ratio, the export reports the shortfall instead of crushing harder."},
      {"loudness_target_lufs",
       "Loudness Target LUFS - requested integrated loudness from -16 to -8 LUFS. This is a whole-source export "
       "decision, not a live section-by-section loudness servo; the final report states the planned landing and any "
       "honest shortfall."},
      {"spectral_match_enable",
       "Spectral Match - measures the complete full mix against Corvane's modern-rap master corpus, removes excess "
       "energy first, then applies a smooth minimum-phase correction bounded to 4 dB cuts and 3 dB boosts. Export "
       "reports when the requested match was clamped."},
      {"reference_enable",
       "Reference - engages correction toward the confidently matched Quillane profile. With no confident match, it "
       "invents no target."},
      {"detect",
       "Detect - analyses the source for key and tempo and updates the musical targets used by automatic correction."},
      {"capture_mode",
       "Capture Mode - selects whether full-source analysis learns vocal, instrument, or full-mix behaviour. Choose it "
       "before Capture."},
      {"capture_source",
       "Capture Source - selects live input or the complete imported file. File capture can inspect the whole "
       "performance silently."},
      {"meter_type",
       "Meter Type - changes the meter scale and ballistics used for level judgement; it does not alter audio."},
      {"preamp_drive",
       "Class-A Drive - how hard the input stage is pushed, adding the even-order warmth and gentle compression of a "
       "valve front end."},
      {"opto_amount",
       "Optical Leveling - depth of the optical compressor. Its attack and release follow the programme, so it levels "
       "without sounding pumped."},
      {"studio_character",
       "Tube Mic Character - how much of the large-diaphragm valve microphone colour is blended in: a lift in presence "
       "and a softer top."},
      {"input_trim",
       "Input Trim - level going into the plug-in, plus or minus 24 dB. Set this first: every detector downstream "
       "reads this level."},
      {"output", "Output - final gain leaving the plug-in, after every other stage."},
      {"oversample",
       "Oversampling - runs the non-linear stages at a higher internal rate so harmonics they create fold back as "
       "musical content instead of aliasing. Costs CPU and a little latency. Because it changes latency, a change made "
       "during playback is held and applies when the transport stops."},
  };
  return tips;
}

// Uses find because the shared table is const and an unknown id is an expected case: such a knob
// gets its label plus a plain ending, so the label Width reads "Width control".
juce::String controlTipFor(const juce::String& parameterId, const juce::String& label) {
  const auto& tips = controlTips();
  if (const auto found = tips.find(parameterId); found != tips.end()) return found->second;
  return label + " control";
}

// Maps an amount to the switch that is turned on with it. Amounts may share a switch, as
// spatial_width and spatial_depth do, but an amount has one switch at most. Adding a row is enough
// to give a knob the behaviour, since the constructor looks its id up here.
const std::map<juce::String, juce::String>& partnerEnableParameterIds() {
  // Rows naming ids that the layout does not define (cd_match, centre_focus, print_headroom) never
  // take effect: the partner rule finds no parameter to switch.
  static const std::map<juce::String, juce::String> partners{
      {"deess_amount", "deess_enable"},        {"glue_amount", "glue_enable"},
      {"harmony_amount", "harmony_enable"},    {"width_amount", "width_enable"},
      {"smooth_depth", "smooth_enable"},       {"cd_match_amount", "cd_match_enable"},
      {"reference_depth", "reference_enable"}, {"spatial_width", "spatial_enable"},
      {"spatial_depth", "spatial_enable"},     {"aurelle_amount", "aurelle_enable"},
      {"centre_focus_amount", "centre_focus"}, {"print_headroom_amount", "print_headroom"},
  };
  return partners;
}

// An empty result means no partner; the constructor then leaves the slider's drag hook unset.
juce::String partnerEnableParameterId(const juce::String& parameterId) {
  const auto& partners = partnerEnableParameterIds();
  if (const auto found = partners.find(parameterId); found != partners.end()) return found->second;
  return {};
}

// Runs at the end of a drag and works one way: a raised amount turns the partner on, but taking
// the amount back to 0 leaves it on. Repeated calls do no harm, as a partner that is already on is
// left alone.
void switchPartnerOn(juce::AudioProcessorValueTreeState& state, const juce::String& partnerId, double amount) {
  // Written as a negated test so that NaN returns here along with zero and negative amounts.
  if (!(amount > 0.0)) return;
  auto* partner = state.getParameter(partnerId);
  if (partner == nullptr) return;
  // Parameter values are normalised to 0..1, so 0.5 divides off from on. Returning here keeps the
  // host from seeing a gesture that changes nothing.
  if (partner->getValue() >= 0.5f) return;
  // The begin and end calls must stay paired around the change, so that the host sees one complete
  // user edit when it records automation.
  partner->beginChangeGesture();
  partner->setValueNotifyingHost(1.0f);
  partner->endChangeGesture();
}

// Draws a shaded disc with a slot across its centre. slotAngle is in radians and, because y points
// down, grows clockwise.
void drawScrew(juce::Graphics& g, float centreX, float centreY, float radius, float slotAngle) {
  const juce::Rectangle<float> disc{centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius};
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xffaeb2aa), centreX - 0.4f * radius, centreY - 0.5f * radius,
                                         juce::Colour(0xff2a3145), centreX + 0.5f * radius, centreY + 0.6f * radius,
                                         true));
  g.fillEllipse(disc);
  g.setColour(juce::Colour(0xcc151911));
  g.drawEllipse(disc, 1.0f);
  // Half the slot's length, three quarters of the radius, split into x and y; drawing from minus
  // to plus keeps the slot centred. At radius 2.4 the slot is 3.6 long, and its width is held at 1
  // because 0.28 of the radius is just 0.67.
  const float dx = 0.75f * radius * std::cos(slotAngle);
  const float dy = 0.75f * radius * std::sin(slotAngle);
  g.setColour(juce::Colour(0xff151911));
  g.drawLine(centreX - dx, centreY - dy, centreX + dx, centreY + dy, std::max(0.28f * radius, 1.0f));
}

// Plain arithmetic on the size, in the knob's own coordinates, so a layout can be worked out
// without a component.
ParameterKnob::Layout ParameterKnob::layoutFor(Style style, int width, int height) {
  if (style == Style::linearHorizontal) {
    // A third of the width, capped at 118. At width 300 the caption takes 100 and the slider runs
    // from 104 to 296, with 4 px free on both sides of it; at 400 the cap applies and the slider
    // starts at 122.
    const int captionWidth = std::min({width / 3, width, 118});
    return {{0, 0, captionWidth, height},
            {captionWidth + 4, 0, std::max(width - captionWidth - 8, 0), std::max(height, 0)}};
  }
  const int captionLimit = style == Style::hero ? 22 : (style == Style::linearVertical ? 14 : 13);
  // The caption is served first: a knob 10 px high gives it all 10 and leaves the slider no
  // height. A rotary knob of 60 x 80 gets a 13 px caption and a 58 x 67 slider at (1, 13).
  const int captionHeight = std::min(height, captionLimit);
  return {{0, 0, width, captionHeight}, {1, captionHeight, std::max(width - 2, 0), height - captionHeight}};
}

float ParameterKnob::valueBoxFontHeight(Style style) { return style == Style::hero ? 15.0f : 10.5f; }

juce::Rectangle<float> ParameterKnob::valueBoxBounds(juce::Rectangle<int> sliderBounds, float fontHeight) {
  const auto s = sliderBounds.toFloat();
  const float boxHeight = fontHeight + 6.0f;
  return {s.getX() + 3.0f, s.getY() + s.getHeight() / 2.0f - boxHeight / 2.0f, s.getWidth() - 6.0f, boxHeight};
}

// The slider gets its style and defaults first; the attachment then lays the parameter's range,
// value and text over them, which is why the double-click setting is made again afterwards. An
// unknown parameter id still gives a working slider, just one that controls no parameter.
ParameterKnob::ParameterKnob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                             juce::String label, juce::String suffix, int decimals, Style styleToUse)
    : style(styleToUse) {
  setComponentID(parameterId);

  caption.setText(label, juce::dontSendNotification);
  caption.setJustificationType(style == Style::linearHorizontal ? juce::Justification::centredLeft
                                                                : juce::Justification::centred);
  caption.setFont(uiFont(style == Style::hero ? 11.0f : 10.0f, true));
  caption.setColour(juce::Label::textColourId, juce::Colour(0xffb9bdb2));
  addAndMakeVisible(caption);

  switch (style) {
    case Style::rotary:
    case Style::hero:
      slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
      break;
    case Style::linearHorizontal:
      slider.setSliderStyle(juce::Slider::LinearHorizontal);
      break;
    case Style::linearVertical:
      slider.setSliderStyle(juce::Slider::LinearVertical);
      break;
  }
  // Stored on the slider, not on the knob, so that drawing code handed just the slider can tell
  // the two rotary styles apart.
  if (style == Style::hero) slider.getProperties().set(props::hero, true);

  slider.setTextValueSuffix(suffix);
  // Applies while the slider formats its own numbers; after attaching, the parameter's text
  // function decides the digits.
  slider.setNumDecimalPlacesToDisplay(decimals);
  // A rotary drag of 320 px crosses the whole range, so 32 px moves the knob by a tenth of its
  // travel.
  slider.setMouseDragSensitivity(320);
  removeSliderTextBox();
  slider.setPopupDisplayEnabled(false, false, nullptr);
  // No reset by double-click or by a modifier click: a double-click pins the value box instead.
  slider.setDoubleClickReturnValue(false, 0.0, juce::ModifierKeys());
  // The slider takes the mouse itself, so the knob has to listen in to learn of presses, releases
  // and double-clicks on it. The false leaves out events from the slider's own children.
  slider.addMouseListener(this, false);
  // setPlateControl later replaces this text, and the title and description below, for a knob on a
  // plate.
  slider.setTooltip(controlTipFor(parameterId, label));
  addAndMakeVisible(slider);

  setAccessible(true);
  setTitle(label);
  setDescription(label + " parameter control");

  // An id the tree does not hold leaves the slider unbound on the framework's default range (the
  // framework would only assert on it).
  if (state.getParameter(parameterId) != nullptr) {
    // The attachment copies the range, text conversion and current value from the parameter onto
    // the slider, then keeps the two in step. It refers to both, so it has to be destroyed while
    // slider and state still exist.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, parameterId, slider);
    // The attachment switches double-click-to-default back on; the knob keeps it off.
    slider.setDoubleClickReturnValue(false, slider.getDoubleClickReturnValue(), juce::ModifierKeys());
  }

  // The framework ends a drag at every press-release and every wheel step, so a plain click on a
  // knob above 0 also switches its partner on.
  if (const auto partnerId = partnerEnableParameterId(parameterId); partnerId.isNotEmpty())
    slider.onDragEnd = [&state, partnerId, this] { switchPartnerOn(state, partnerId, slider.getValue()); };

  // Starts unpinned and runs resized once. The knob is still 0 x 0 here, so the children get real
  // bounds when the owner sizes it.
  setValueBoxVisible(false);
  repaint();
}

// Undoes the constructor's addMouseListener, so that the slider holds no pointer to a knob being
// destroyed.
ParameterKnob::~ParameterKnob() { slider.removeMouseListener(this); }

// Called at construction and again whenever the pin changes: the framework's own text box has to
// stay away, because the knob draws the value itself in paintOverChildren and the slider should
// use its whole area.
void ParameterKnob::removeSliderTextBox() { slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0); }

// Changing a property doesn't mark a component for redrawing, so the slider is repainted by hand.
void ParameterKnob::setPlain(bool plain) {
  slider.getProperties().set(props::plainKnob, plain);
  slider.repaint();
}

// Pins or unpins the value box. Unpinned, it still appears while the slider is held, as
// isValueBoxShown tests both.
void ParameterKnob::setValueBoxVisible(bool visible) {
  valueBoxVisible = visible;
  removeSliderTextBox();
  resized();
}

// Puts the knob on its own screwed plate, with the caller's title and help text in place of those
// the constructor chose. The slider, its attachment and its partner rule are left as they were.
void ParameterKnob::setPlateControl(const juce::String& title, const juce::String& helpText) {
  drawPlate = true;
  // The plate's screws sit at the ends of the caption row: the caption's text keeps clear of them
  // (squeezed if it must be) instead of running over them.
  caption.setBorderSize({1, kPlateCaptionInset, 1, kPlateCaptionInset});
  // Slider and caption both carry the text, because a tooltip is taken from the component under
  // the pointer.
  slider.setTooltip(helpText);
  caption.setTooltip(helpText);
  setAccessible(true);
  setTitle(title);
  setDescription(helpText);
}

// Linear styles never show the box, even when pinned. Other styles show it while pinned or while
// the mouse button is down on the slider; that second state changes without any call to the knob's
// setters, which is why the mouse handlers repaint.
bool ParameterKnob::isValueBoxShown() const {
  if (style == Style::linearHorizontal || style == Style::linearVertical) return false;
  return valueBoxVisible || slider.isMouseButtonDown();
}

juce::String ParameterKnob::getValueText() const {
  // The slider's text function is the parameter's own once attached; getTextFromValue is not const.
  return const_cast<juce::Slider&>(slider).getTextFromValue(slider.getValue());
}

// Repaints the whole knob, not the slider, because the box belongs to the knob's
// paintOverChildren. repaint only marks the area; the button state is read when painting happens.
void ParameterKnob::mouseDown(const juce::MouseEvent&) { repaint(); }

// Needed so that an unpinned box goes away on release; without it the last value could stay on
// screen until something else repainted.
void ParameterKnob::mouseUp(const juce::MouseEvent&) { repaint(); }

// An owner's callback takes the place of pinning and doesn't add to it. Without one, a
// double-click flips the pin; on linear styles the flag flips too, but no box appears.
void ParameterKnob::mouseDoubleClick(const juce::MouseEvent&) {
  if (onDoubleClick) {
    onDoubleClick();
    return;
  }
  valueBoxVisible = !valueBoxVisible;
  removeSliderTextBox();
  resized();
  repaint();
}

// Draws nothing unless setPlateControl was called. It runs before the children paint, so caption
// and slider lie on top of the plate.
void ParameterKnob::paint(juce::Graphics& g) {
  if (!drawPlate) return;
  // The plate is inset 0.75 on all sides, enough to keep the 1.2 px outline, which reaches 0.6
  // beyond its path, inside the component.
  const float w = std::max(static_cast<float>(getWidth()) - 1.5f, 0.0f);
  const float h = std::max(static_cast<float>(getHeight()) - 1.5f, 0.0f);
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x73)));
  g.fillRoundedRectangle(0.75f, 3.75f, w, h, 7.0f);
  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff596053), 0.75f, 0.75f, juce::Colour(0xff2a3026), 0.75f, h + 0.75f, false));
  g.fillRoundedRectangle(0.75f, 0.75f, w, h, 7.0f);
  g.setColour(juce::Colour(0xbfa8b878));
  g.drawRoundedRectangle(0.75f, 0.75f, w, h, 7.0f, 1.2f);
  drawScrew(g, 6.75f, 6.75f, 2.4f, 0.6f);
  // With 1.5 already taken off the width, this puts the centre 6.75 from the right edge, mirroring
  // the left screw: at width 80 it is 78.5 - 5.25 = 73.25. Moving or enlarging the screws means
  // checking kPlateCaptionInset, which must stay above centre plus radius, 6.75 + 2.4 = 9.15.
  drawScrew(g, w - 5.25f, 6.75f, 2.4f, 2.0f);
}

// Runs after the children, so the box lies over the slider. A value change while the box shows
// needs no extra repaint: the slider redraws itself, and the knob's overlay is painted again over
// the same area.
void ParameterKnob::paintOverChildren(juce::Graphics& g) {
  if (!isValueBoxShown()) return;
  const float fontHeight = valueBoxFontHeight(style);
  const auto box = valueBoxBounds(slider.getBounds(), fontHeight);
  // A radius of half the height rounds the ends fully: 8.25 for a 16.5 px box.
  const float corner = box.getHeight() / 2.0f;
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x9e)));
  g.fillRoundedRectangle(box, corner);
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x4c)));
  g.drawRoundedRectangle(box, corner, 0.8f);

  // Laid out once and drawn twice (shadow, then ink); a value too long for a narrow knob is squeezed
  // rather than cut.
  juce::GlyphArrangement glyphs;
  // One line at most, with the glyphs narrowed to no less than 70% of their natural width.
  glyphs.addFittedText(uiFont(fontHeight, true), getValueText(), box.getX(), box.getY(), box.getWidth(),
                       box.getHeight(), juce::Justification::centred, 1, 0.7f);
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x8c)));
  // Shifted 1 px down and drawn first, so the ink covers it except along the lower edges.
  glyphs.draw(g, juce::AffineTransform::translation(0.0f, 1.0f));
  g.setColour(juce::Colour(0xfff2f6ff));
  glyphs.draw(g);
}

// Called by the framework when the size changes and directly by the value box methods. It only
// reapplies layoutFor, so running it again at the same size moves nothing.
void ParameterKnob::resized() {
  const auto layout = layoutFor(style, getWidth(), getHeight());
  caption.setBounds(layout.caption);
  slider.setBounds(layout.slider);
}

}  // namespace corvane::ui
