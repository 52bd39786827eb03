#include "ui/WindowsColour.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace kx;
using ui::contrastRatio;
using ui::ReadableContrast;

namespace {

// A dark colour scheme as a desktop gives one: light text on dark windows and buttons.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(240, 240, 240));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 40));
    dark.setColor(QPalette::ToolTipText, QColor(240, 240, 240));
    return dark;
}

// The colour a widget's text is drawn in: a push button's from its style sheet as rendered, any
// other widget's from its palette.
QColor textColour(QWidget& widget)
{
    if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        button->ensurePolished();
        return button->palette().color(QPalette::ButtonText);
    }
    return widget.palette().color(QPalette::WindowText);
}

QColor backgroundColour(QWidget& widget)
{
    widget.ensurePolished();
    const QColor forced = ui::backColour(&widget);
    return forced.isValid() ? forced : widget.palette().color(QPalette::Window);
}

class ColourSchemeTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        saved = QApplication::palette();
        if (GetParam())
            QApplication::setPalette(darkPalette());
    }
    void TearDown() override { QApplication::setPalette(saved); }

    QPalette saved;
};

} // namespace

TEST(ColourTest, ContrastRatiosAreTheGuidelinesOnes)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.02);
}

TEST(ColourTest, AReadableColourIsKeptAndAnUnreadableOneKeepsItsHue)
{
    const QColor navy(0, 0, 128);
    EXPECT_EQ(ui::readableOn(navy, QColor(240, 240, 240)), navy);
    const QColor onDark = ui::readableOn(navy, QColor(45, 45, 45));
    EXPECT_GE(contrastRatio(onDark, QColor(45, 45, 45)), ReadableContrast);
    EXPECT_EQ(onDark.toHsl().hslHue(), navy.toHsl().hslHue());
    const QColor onYellow = ui::readableOn(QColor(240, 240, 240), QColor(255, 255, 192));
    EXPECT_GE(contrastRatio(onYellow, QColor(255, 255, 192)), ReadableContrast);
}

// A grey that does not read has no hue to keep: a dark scheme's light button text is black on a
// light grey button, as the light scheme's is, and a dark grey title is white on a dark window.
TEST(ColourTest, AnUnreadableGreyBecomesBlackOrWhite)
{
    EXPECT_EQ(ui::readableOn(QColor(235, 235, 235), QColor(224, 224, 224)), QColor(Qt::black));
    EXPECT_EQ(ui::readableOn(QColor(240, 240, 240), QColor(255, 255, 192)), QColor(Qt::black));
    EXPECT_EQ(ui::readableOn(QColor(64, 64, 64), QColor(45, 45, 48)), QColor(Qt::white));
    // A readable grey stays as it is.
    EXPECT_EQ(ui::readableOn(QColor(64, 64, 64), QColor(224, 224, 224)), QColor(64, 64, 64));
}

// Every forced colour of the windows, under the light and the dark scheme: the text reads on
// what it stands on.
TEST_P(ColourSchemeTest, ForcedColoursKeepTheirTextReadable)
{
    QWidget window;
    window.setPalette(QApplication::palette());
    struct Case
    {
        const char* name;
        QWidget* widget;
        QColor back; // forced back colour, or invalid
        QColor fore; // forced text colour, or invalid
    };
    auto* welcome = new QWidget(&window);
    auto* greeting = new QLabel(QStringLiteral("Welcome"), welcome);
    const Case cases[] = {
        { "light grey button", new QPushButton(QStringLiteral("Add"), &window), QColor(224, 224, 224), {} },
        { "light yellow button", new QPushButton(QStringLiteral("Stop"), &window), QColor(255, 255, 192),
            {} },
        { "tool-tip coloured button", new QPushButton(QStringLiteral("Display"), &window),
            window.palette().color(QPalette::ToolTipBase), {} },
        { "light yellow frame", welcome, QColor(255, 255, 192), {} },
        { "navy text on the window", new QLabel(QStringLiteral("Caption"), &window), {}, QColor(0, 0, 64) },
        { "dark grey title", new QLabel(QStringLiteral("Title"), &window), {}, QColor(64, 64, 64) },
        { "navy greeting on light yellow", greeting, {}, QColor(0, 0, 128) },
    };
    for (const Case& c : cases) {
        if (c.back.isValid())
            ui::setBackColour(c.widget, c.back);
        if (c.fore.isValid())
            ui::setForeColour(c.widget, c.fore);
    }
    for (const Case& c : cases) {
        const QColor text = textColour(*c.widget);
        const QColor back = backgroundColour(*c.widget);
        EXPECT_GE(contrastRatio(text, back), ReadableContrast)
            << c.name << ": " << text.name().toStdString() << " on " << back.name().toStdString();
        if (!GetParam() && c.fore.isValid()) { // the light scheme keeps the design's colours
            EXPECT_EQ(text, c.fore) << c.name;
        }
        // Buttons of a light colour draw black text in either scheme.
        if (qobject_cast<QPushButton*>(c.widget) && back.lightnessF() > 0.8) {
            EXPECT_EQ(text, QColor(Qt::black)) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, ColourSchemeTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& scheme) { return scheme.param ? "Dark" : "Light"; });
