#pragma once

class QPushButton;

// Sizes that follow the texts of the current language, which the fixed designs were not drawn for.

// Gives two buttons side by side one width: their designed width, or more where the text of either needs
// more room inside the style's bevel. The pair keeps its centre and the gap between the two.
void FitButtonPair(QPushButton* left, QPushButton* right, int designedWidth);
