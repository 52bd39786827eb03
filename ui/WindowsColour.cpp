#include "ui/WindowsColour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kx::ui {

namespace {

const char* const BackColourProperty = "kestrixBackColour";

// The system colours by their index (the low byte of &H800000nn&).
QPalette::ColorRole systemRole(quint32 index)
{
    switch (index) {
    case 0x01: // desktop
    case 0x02: // active caption
        return QPalette::Highlight;
    case 0x04: // menu
    case 0x0F: // button face
        return QPalette::Button;
    case 0x05: // window background
        return QPalette::Base;
    case 0x06: // window frame
    case 0x10: // button shadow
        return QPalette::Mid;
    case 0x07: // menu text
    case 0x08: // window text
        return QPalette::Text;
    case 0x09: // caption text
    case 0x0E: // highlight text
        return QPalette::HighlightedText;
    case 0x0D: // highlight
        return QPalette::Highlight;
    case 0x11: // grey text
        return QPalette::PlaceholderText;
    case 0x12: // button text
        return QPalette::ButtonText;
    case 0x14: // button highlight
        return QPalette::Light;
    case 0x15: // button dark shadow
        return QPalette::Shadow;
    case 0x16: // button light
        return QPalette::Midlight;
    case 0x17: // tool-tip text
        return QPalette::ToolTipText;
    case 0x18: // tool-tip background
        return QPalette::ToolTipBase;
    default:
        return QPalette::Window;
    }
}

// The contrast a colour that had to be changed is brought to.
constexpr double ComfortableContrast = 7.0;

double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

// The background a widget's own text stands on: its forced back colour, else its palette's.
QColor backgroundOf(const QWidget* widget)
{
    const QColor forced = backColour(widget);
    return forced.isValid() ? forced : widget->palette().color(QPalette::Window);
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background)
{
    if (contrastRatio(colour, background) >= ReadableContrast)
        return colour;
    // Towards white on a dark background, towards black on a light one, in small steps of
    // lightness, until the contrast is well past the bare minimum; the end of the way (white or
    // black) always reads.
    const bool lighter = luminance(background) < 0.18;
    const QColor hsl = colour.toHsl();
    // A grey has no hue to keep: it goes all the way, as the text of the other scheme stands
    // (a dark scheme's white button text turns black on a light button).
    if (hsl.hslSaturationF() < 0.05f)
        return lighter ? QColor(Qt::white) : QColor(Qt::black);
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    for (int step = 1; step <= 20; ++step) {
        const float lightness = lighter ? hsl.lightnessF() + (1.0f - hsl.lightnessF()) * float(step) / 20.0f
                                        : hsl.lightnessF() * (1.0f - float(step) / 20.0f);
        const QColor candidate = QColor::fromHslF(hue < 0 ? 0 : hue, saturation, lightness).toRgb();
        if (contrastRatio(candidate, background) >= ComfortableContrast)
            return candidate;
    }
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

QColor windowsColour(quint32 value, const QPalette& palette)
{
    if ((value & 0x80000000u) != 0)
        return palette.color(QPalette::Active, systemRole(value & 0xFFu));
    return QColor(int(value & 0xFFu), int((value >> 8) & 0xFFu), int((value >> 16) & 0xFFu));
}

QColor windowsColour(quint32 value)
{
    return windowsColour(value, QApplication::palette());
}

void setBackColour(QWidget* widget, const QColor& colour)
{
    widget->setProperty(BackColourProperty, colour);
    if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
        // Styles draw push buttons with their own gradients and ignore the Button role; a style
        // sheet is honoured by every style.
        const QString name = colour.name();
        const QString pressed = colour.darker(115).name();
        const QString text = readableOn(widget->palette().color(QPalette::ButtonText), colour).name();
        widget->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: %3; border: 1px solid palette(dark);"
                           " border-radius: 2px; padding: 0px 4px; }"
                           " QPushButton:pressed { background-color: %2; }"
                           " QPushButton:focus { border: 1px solid palette(highlight); }"
                           " QPushButton:disabled { color: palette(mid); }")
                .arg(name, pressed, text));
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, readableOn(palette.color(role), colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QColor backColour(const QWidget* widget)
{
    return widget->property(BackColourProperty).value<QColor>();
}

void setForeColour(QWidget* widget, const QColor& colour)
{
    const QColor readable = readableOn(colour, backgroundOf(widget));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, readable);
    palette.setColor(QPalette::ButtonText, readable);
    widget->setPalette(palette);
}

} // namespace kx::ui
