#pragma once

namespace corvane::analysis {

/** One analysed pitch frame, as the pitch detector writes it and every pitch reader takes it. */
struct PitchEstimate {
  double frequencyHz = 0.0;  ///< rate / refined lag; 0 when not voiced
  double midiNote = 0.0;     ///< fractional MIDI note (69 = reference pitch); 0 when not voiced
  double confidence = 0.0;   ///< strength of the chosen period, 0…1; kept when judged unvoiced
  double levelDb = -120.0;   ///< level of the frame with its mean removed, floored at -120 dB
  double periodicity = 0.0;  ///< 1 - normalised difference at the chosen lag, 0…1
  bool voiced = false;       ///< the frame carries a usable pitch
};

}  // namespace corvane::analysis
