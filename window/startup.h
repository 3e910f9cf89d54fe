#pragma once
// The start-up routine: the four forms and the message loop (the fonts: gui/designer.h).

namespace qv {

// Creates Form1, then Form2, Form3 and Form4 (hidden), runs the message loop until the main
// window closes and returns the process exit code.
int runApplication();

}  // namespace qv
