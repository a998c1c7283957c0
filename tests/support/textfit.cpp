#include "textfit.h"

#include "platform/flatbutton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace {

// What the user reads: "&Aceptar" shows as "Aceptar", "&&" as one "&".
QString shownText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// One line of `shown` drawn in `box` as `align` places it. Its advance must fit the width, and its ink
// must stay inside the box: a glyph that reaches out past its advance is cut all the same.
// inkRoom: what the widget still paints beyond the box on the left and on the right (a label's own
// margins): ink may spill there, though the line itself is laid out inside the box.
void checkLine(const QString& object, const QString& text, const QString& shown, const QFontMetrics& fm,
               const QRect& box, Qt::Alignment align, QList<ClippedText>& out, QMargins inkRoom = QMargins())
{
    const int width = fm.horizontalAdvance(shown);
    if (width > box.width()) {
        out << ClippedText{object, text, width, box.width()};
        return;
    }
    const int lineLeft = align & Qt::AlignRight     ? box.width() - width
                         : align & Qt::AlignHCenter ? (box.width() - width) / 2
                                                    : 0;
    const QRect ink = fm.tightBoundingRect(shown);
    if (!shown.trimmed().isEmpty()
        && (lineLeft + ink.left() < -inkRoom.left() || lineLeft + ink.right() >= box.width() + inkRoom.right())) {
        out << ClippedText{object, text, ink.width(), box.width()};
        return;
    }
    if (fm.height() <= box.height())
        return;
    // A line taller than its box still shows whole when its ink lands inside: a display face in
    // capitals has room to spare above and below its letters.
    const int lineTop = align & Qt::AlignTop      ? 0
                        : align & Qt::AlignBottom ? box.height() - fm.height()
                                                  : (box.height() - fm.height()) / 2;
    const int inkTop = lineTop + fm.ascent() + ink.top();
    const int inkBottom = lineTop + fm.ascent() + ink.bottom();
    if (inkTop < 0 || inkBottom >= box.height())
        out << ClippedText{object, text, fm.height(), box.height()};
}

void checkLabel(QLabel* label, const QString& text, QList<ClippedText>& out)
{
    if (text.isEmpty() || label->textFormat() == Qt::RichText)
        return;
    const QFontMetrics fm = label->fontMetrics();
    const QRect box =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QString shown = label->buddy() ? shownText(text) : text;  // only a label with a buddy has a mnemonic
    if (label->wordWrap()) {
        const QRect needed = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, shown);
        if (needed.height() > box.height() || needed.width() > box.width())
            out << ClippedText{nameOf(label), text, needed.height(), box.height()};
        return;
    }
    const QMargins inkRoom(box.left(), 0, label->width() - 1 - box.right(), 0);
    checkLine(nameOf(label), text, shown, fm, box, label->alignment(), out, inkRoom);
}

void checkButton(QAbstractButton* button, const QString& caption, QList<ClippedText>& out)
{
    const QString text = shownText(caption);
    if (text.isEmpty())
        return;
    const QFontMetrics fm = button->fontMetrics();
    const QStyle* style = button->style();
    QRect box = button->rect();
    if (auto* flat = qobject_cast<FlatButton*>(button)) {
        // The caption goes under the picture only where both fit; a tiny button shows its picture alone.
        if (flat->height() < 2 * fm.height() + 4)
            return;
        box = QRect(1, flat->height() - fm.height() - 2, flat->width() - 2, fm.height());
    } else if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = caption;
        const QStyle::SubElement element =
            qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        box = style->subElementRect(element, &option, button);
    } else if (qobject_cast<QPushButton*>(button)) {
        const int inset = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                          + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        box = button->rect().adjusted(inset, 0, -inset, 0);
    }
    checkLine(nameOf(button), caption, text, fm, box, Qt::AlignCenter, out);
}

void checkGroupBox(QGroupBox* frame, const QString& title, QList<ClippedText>& out)
{
    if (shownText(title).isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = title;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = frame->alignment();
    const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    // The style sizes the caption's box from the text itself: it fits as long as that box stays in the frame.
    if (label.right() > frame->width() - 1 || label.left() < 0)
        out << ClippedText{nameOf(frame), title, label.width(), frame->width() - std::max(label.left(), 0)};
}

// A text box draws its line inside the style's contents rectangle, less its own text margins and
// the two pixels the toolkit keeps at either side.
void checkLineEdit(QLineEdit* edit, const QString& text, QList<ClippedText>& out)
{
    if (text.isEmpty())
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    constexpr int sideRoom = 2;
    const QRect box = edit->style()
                          ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                          .marginsRemoved(edit->textMargins())
                          .adjusted(sideRoom, 0, -sideRoom, 0);
    checkLine(nameOf(edit), text, text, edit->fontMetrics(), box, edit->alignment(), out);
}

// A drop-down list shows its entry in the style's edit field, a pixel in from either side.
void checkComboBox(QComboBox* list, const QString& text, QList<ClippedText>& out)
{
    if (text.isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect box = list->style()
                          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                          .adjusted(1, 0, -1, 0);
    checkLine(nameOf(list), text, text, list->fontMetrics(), box, Qt::AlignLeft | Qt::AlignVCenter, out);
}

}  // namespace

QList<ClippedText> clippedTexts(QWidget* window)
{
    QList<ClippedText> out;
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->isHidden() && w != window)
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
            out += clippedText(w);
    }
    return out;
}

QList<ClippedText> clippedText(QWidget* widget, const std::optional<QString>& text)
{
    QList<ClippedText> out;
    if (auto* label = qobject_cast<QLabel*>(widget))
        checkLabel(label, text.value_or(label->text()), out);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        checkButton(button, text.value_or(button->text()), out);
    else if (auto* frame = qobject_cast<QGroupBox*>(widget))
        checkGroupBox(frame, text.value_or(frame->title()), out);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        checkLineEdit(edit, text.value_or(edit->text()), out);
    else if (auto* list = qobject_cast<QComboBox*>(widget))
        checkComboBox(list, text.value_or(list->currentText()), out);
    return out;
}

QList<ClippedText> clippedText(const QString& text, const QFont& font, QSize box)
{
    QList<ClippedText> out;
    const QString object = QStringLiteral("%1x%2 box").arg(box.width()).arg(box.height());
    checkLine(object, text, text, QFontMetrics(font), QRect(QPoint(0, 0), box), Qt::AlignLeft | Qt::AlignTop, out);
    return out;
}

QString describe(const QList<ClippedText>& clipped)
{
    QStringList lines;
    for (const ClippedText& c : clipped)
        lines << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(c.object, c.text).arg(c.needed).arg(c.available);
    return lines.join(u'\n');
}
