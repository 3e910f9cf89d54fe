#pragma once
// The start-up routine: fonts, the four forms, the message loop.

namespace qv {

// The designer fonts are not on Linux; the IPA fonts stand in for them.
void registerFontSubstitutions();

// Creates Form1, then Form2, Form3 and Form4 (hidden), runs the message loop until the main
// window closes and returns the process exit code.
int runApplication();

}  // namespace qv
