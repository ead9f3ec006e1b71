#pragma once

class Prompts;
class QApplication;

// Applies the "Sky" look from the program's resources; on failure says so and keeps the default.
bool applySkyStyle(QApplication& app, Prompts& prompts);
