#pragma once

class Prompts;
class QPalette;
class QWidget;

// The "Sky" colours as a palette: every role the window draws with, for the active, inactive and
// disabled states, so that a dark desktop scheme changes nothing inside the window.
QPalette skyPalette();

// Gives the window the "Sky" look from the program's resources: the palette and the sheet. Only
// the window and what it owns take it; on failure says so and keeps the default look.
bool applySkyStyle(QWidget& window, Prompts& prompts);

// For controls the sheet leaves to the style (spin boxes keep their arrows that way): the "Sky"
// palette set on the control itself, so that it does not take the desktop's colours.
void useSkyPalette(QWidget* widget);
