#include "ui/Fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>

namespace kx::ui {

QFont designFont(const QString& family, double pointSize, bool bold)
{
    QFont font = QApplication::font();
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0) {
        QStringList families;
        if (family.compare(QLatin1String("Palatino Linotype"), Qt::CaseInsensitive) == 0)
            families = { QStringLiteral("Palatino Linotype"), QStringLiteral("TeX Gyre Pagella"),
                QStringLiteral("URW Palladio L"), QStringLiteral("P052"), QStringLiteral("Palatino") };
        else if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
            families = { QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                QStringLiteral("Tinos"), QStringLiteral("Times") };
        else
            families = { family };
        if (families.size() > 1)
            font.setStyleHint(QFont::Serif); // the last resort is any serif face
        font.setFamilies(families);
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont fittingFont(QFont font, const QString& text, int width)
{
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    return font;
}

void setFittingText(QLabel* label, const QString& text, const QFont& base)
{
    const QFont fitted = fittingFont(base, text, label->contentsRect().width());
    if (fitted != label->font())
        label->setFont(fitted);
    label->setText(text);
}

namespace {

// Shrinks the control's font in half points, down to 6 points, while tooWide says it does not fit.
template <class TooWide> void shrinkWhile(QWidget* control, TooWide tooWide)
{
    QFont font = control->font();
    while (font.pointSizeF() > 6.0 && tooWide()) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        control->setFont(font);
    }
}

} // namespace

void fitCaption(QWidget* control)
{
    if (const auto* push = qobject_cast<QPushButton*>(control)) {
        fitCaptions(control, { push->text() });
        return;
    }
    shrinkWhile(control, [control] { return control->sizeHint().width() > control->width(); });
}

void fitCaptions(QWidget* control, const QStringList& captions)
{
    // A push button's size hint keeps a minimum width of the style's: its caption fits when the
    // text and the style's margins do.
    const int margins = 2 * control->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
    shrinkWhile(control, [control, &captions, margins] {
        const QFontMetrics metrics(control->font());
        for (const QString& caption : captions)
            if (metrics.horizontalAdvance(caption) + margins > control->width())
                return true;
        return false;
    });
}

void fitTextBox(QWidget* box, const QString& sample)
{
    // The frame on either side and the text box's own margin of two pixels inside it.
    const int frame = 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) + 2 * 2;
    shrinkWhile(box, [box, &sample, frame] {
        return QFontMetrics(box->font()).horizontalAdvance(sample) + frame > box->width();
    });
}

} // namespace kx::ui
