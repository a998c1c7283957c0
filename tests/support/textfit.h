#pragma once

#include <QList>
#include <QString>

class QWidget;

// A caption, label or button text that does not show whole in its box with the font the widget
// really uses.
struct ClippedText {
    QString object;  // the widget's object name (or class name when it has none)
    QString text;
    int needed;      // pixels the text needs: width for one line, height for wrapped text
    int available;   // pixels the box leaves for it
};

// Walks every label, button, check box and frame caption of `window` (itself included) and
// returns each whose text does not fit. Hidden controls and picture-only labels are skipped.
QList<ClippedText> clippedTexts(QWidget* window);

// One line per clipped text, for a test's failure message.
QString describe(const QList<ClippedText>& clipped);
