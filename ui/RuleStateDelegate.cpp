/*
 * Paints rule lines with a drawn state mark and strips their text prefix. lineState classifies a
 * line by its leading prefix, and spokenText builds the matching words for a screen reader.
 * initStyleOption changes only the style option copied for painting, so the model's text is
 * untouched. It removes the prefix, dims inactive lines that are not selected, and sets the mark
 * as the item's decoration icon. The mark is rendered fresh for each paint, in the text colour and
 * at the font's line height.
 */
#include "ui/RuleStateDelegate.h"

#include "rules/RuleLines.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kx::ui {

namespace {

// The mark of a state in a colour, drawn on a square of side pixels.
QIcon markIcon(RuleStateDelegate::State state, const QColor& colour, int side, qreal ratio)
{
    // The pixmap is sized in device pixels: side 16 at ratio 2 gives 32×32, still 16 logical
    // pixels, so the mark stays sharp.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the mark but is never under 1.5: side 14 gives 2.0, side 7 gives 1.5.
    QPen pen(colour, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal s = side;
    QPainterPath path;
    // Active draws a check as one polyline; inactive draws a cross as two separate strokes, using
    // moveTo between them.
    if (state == RuleStateDelegate::State::Active) {
        path.moveTo(0.18 * s, 0.52 * s);
        path.lineTo(0.42 * s, 0.76 * s);
        path.lineTo(0.84 * s, 0.26 * s);
    } else {
        path.moveTo(0.24 * s, 0.24 * s);
        path.lineTo(0.76 * s, 0.76 * s);
        path.moveTo(0.76 * s, 0.24 * s);
        path.lineTo(0.24 * s, 0.76 * s);
    }
    painter.drawPath(path);
    return QIcon(pixmap);
}

} // namespace

RuleStateDelegate::State RuleStateDelegate::lineState(const QString& line)
{
    // The active prefix is tested first.
    if (line.startsWith(ActivePrefix))
        return State::Active;
    if (line.startsWith(InactivePrefix))
        return State::Inactive;
    return State::None;
}

QString RuleStateDelegate::spokenText(const QString& line)
{
    switch (lineState(line)) {
    case State::Active:
        // For example, "active: " followed by the line after its prefix.
        return QStringLiteral("active: ") + line.mid(ActivePrefix.size());
    case State::Inactive:
        return QStringLiteral("inactive: ") + line.mid(InactivePrefix.size());
    case State::None:
        break;
    }
    return line;
}

void RuleStateDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const State state = lineState(option->text);
    if (state == State::None)
        return;
    // The text drawn starts after the prefix; the list's own data keeps it.
    option->text = option->text.mid(ActivePrefix.size());
    const bool selected = option->state.testFlag(QStyle::State_Selected);
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    // Selected lines keep full colour so they still read on the highlight. For example, black text
    // on a white base becomes (127,127,127).
    if (state == State::Inactive && !selected) {
        // Dimmed: the text half way to the background, in every colour scheme.
        const QColor text = option->palette.color(QPalette::Text);
        const QColor base = option->palette.color(QPalette::Base);
        option->palette.setColor(QPalette::Text,
            QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                (text.blue() + base.blue()) / 2));
    }
    // The mark is a square as tall as one line of the item's font.
    const int side = option->fontMetrics.height();
    // Without a widget, the ratio of 1 draws at plain pixel size.
    const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1.0;
    // Without this flag, the style would neither reserve room for the icon nor draw it.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(side, side);
    // This runs after the dimming, so an inactive line's cross takes the dimmed colour, and a
    // selected line's mark takes HighlightedText.
    option->icon = markIcon(state, option->palette.color(textRole), side, ratio);
}

} // namespace kx::ui
