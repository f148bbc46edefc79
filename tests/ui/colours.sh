#!/usr/bin/env bash
# The look-and-feel's colour scheme: exactly these sixteen framework colour ids, at these values.
set -u
probe=$1
out=$("$probe" colours) || { echo "colours failed"; exit 1; }
expected='Label::textColourId=fff3f2e9
Slider::textBoxTextColourId=fff3f2e9
Slider::textBoxBackgroundColourId=ff3a4034
Slider::textBoxOutlineColourId=00000000
ComboBox::backgroundColourId=ff3a4034
ComboBox::outlineColourId=ff8d9385
ComboBox::textColourId=fff3f2e9
ComboBox::arrowColourId=ffa8b878
PopupMenu::backgroundColourId=ff3a4034
PopupMenu::textColourId=fff3f2e9
PopupMenu::highlightedBackgroundColourId=ff586a3f
PopupMenu::highlightedTextColourId=ffffffff
TextButton::buttonColourId=ff3a4034
TextButton::buttonOnColourId=ff586a3f
TextButton::textColourOffId=ffb9bdb2
TextButton::textColourOnId=fff3f2e9'
if [ "$out" != "$expected" ]; then
  echo "colour scheme differs:"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
"$probe" colours extra 2>/dev/null
[ $? -eq 2 ] || { echo "an argument was accepted"; exit 1; }
echo "colours ok"
