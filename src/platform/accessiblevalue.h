#pragma once

#include <QString>

#include <functional>

class QAbstractSlider;
class QProgressBar;

// Sliders and progress bars hold raw numbers (hundredths of a decibel, milliseconds, ticks); assistive
// technology reads them out as they are unless the control says what they mean. The text given here is
// what a screen reader speaks as the control's value; the control's range and steps stay as they are.
// Call before the control is first shown.
using AccessibleValueText = std::function<QString(int value, int minimum, int maximum)>;
void setAccessibleValueText(QAbstractSlider* slider, AccessibleValueText text);
void setAccessibleValueText(QProgressBar* bar, AccessibleValueText text);

// The texts the program's controls use, in the Spanish a listener expects.
namespace accessiblevalue {
// Hundredths of a decibel: "-6,5 dB".
QString decibels(int hundredths);
// A share of a whole: "42 %".
QString percent(int value, int minimum, int maximum);
}  // namespace accessiblevalue
