#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class QFont;
class QWidget;

// A caption, label or button text that does not show whole in its box with the font the widget
// really uses.
struct ClippedText {
    QString object;  // the widget's object name (or class name when it has none)
    QString text;
    int needed;     // pixels the text needs: width for one line, height for wrapped text
    int available;  // pixels the box leaves for it
};

// Walks every label, button, check box and frame caption of `window` (itself included) and
// returns each whose text does not fit. Hidden controls and picture-only labels are skipped.
QList<ClippedText> clippedTexts(QWidget* window);

// The same rule for one control, empty when its text shows whole. With `text`, the control is
// measured as if it showed that text instead: a text the program puts there later, or the longest
// one a box must take. Beside the kinds the walk visits, it measures a text box's line and a
// drop-down list's shown entry.
QList<ClippedText> clippedText(QWidget* widget, const std::optional<QString>& text = std::nullopt);

// One line of `text` drawn with `font` from the top-left corner of a box of `box` pixels.
QList<ClippedText> clippedText(const QString& text, const QFont& font, QSize box);

// One line per clipped text, for a test's failure message.
QString describe(const QList<ClippedText>& clipped);
