/*
 * Drives the main window through resizes, minimising, hiding the Sent Items panel and changes of
 * scale and font, and checks where its controls land in twips and pixels, what it writes to
 * settings and whether captions fit. Each test starts a window through the fixture at a chosen
 * DPI. snapshot records the twips rectangles of a fixed set of controls, so a test can compare
 * them before and after a change. Expected positions are design values plus the growth, and some
 * controls move by only a share of it. Tests that loop over scales close and reset the fixture's
 * window before they start the next one.
 */
#include "MainWindowFixture.h"
#include "app/Settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWindow>

namespace kx::test {

namespace {

using ui::frmMain;

// At 144 DPI a pixel is 10 twips, so the resize cases come out in whole pixels.
constexpr double Dpi = 144;

// Twips rectangles keyed by control name. Looking up a name that was never recorded yields a
// default-constructed rectangle rather than failing, so a misspelt name compares against zeros.
struct Snapshot
{
    QHash<QString, ui::TwipsRect> places;
    ui::TwipsRect operator[](const char* name) const { return places.value(QLatin1String(name)); }
};

// Records the named controls and the Inbox filing buttons 0 to 7 and 12 to 14. Buttons 8 to 11 are
// left out, so at() for them returns a default rectangle.
Snapshot snapshot(const frmMain& w)
{
    Snapshot shot;
    for (const char* name : { "fmeInboxFiling", "fmeSentItems", "fmeTiming", "ToolBar", "lstInboxRules",
             "lstSentItemsRules", "lblDesc", "lblGeneralStatus", "lblFilingStatus", "fmeWelcome(0)",
             "fmeWelcome(1)", "lblwelcome(0)", "lblwelcome(3)", "lblwelcome(4)", "cboTimes(0)", "cboTimes(1)",
             "cboTimes(2)", "cboTimes(3)", "fmeInboxControl" })
        shot.places.insert(QLatin1String(name), w.twips(QLatin1String(name)));
    for (int index : { 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14 }) {
        const QString name = QStringLiteral("cmdInboxFiling(%1)").arg(index);
        shot.places.insert(name, w.twips(name));
    }
    return shot;
}

// Shorthand for the rectangle of cmdInboxFiling(index) in a snapshot.
ui::TwipsRect at(const Snapshot& shot, int index)
{
    return shot.places.value(QStringLiteral("cmdInboxFiling(%1)").arg(index));
}

TEST_F(MainWindowTest, WideningByFourHundredTwipsMovesTheButtonsByTheirShares)
{
    frmMain& w = startWindow(Dpi);
    const Snapshot before = snapshot(w);
    // At 144 DPI, 40 pixels wider is 400 twips.
    w.resize(w.width() + 40, w.height());
    const Snapshot after = snapshot(w);

    // Buttons move by shares of the 400 twips. Buttons 0, 7 and 12 take all of it, 2 and 5 take
    // 300, 1 and 6 take 200, and 3 and 4 take 100, while 13 and 14 stay where they were.
    for (int index : { 0, 7, 12 })
        EXPECT_FLOAT_EQ(at(after, index).left, at(before, index).left + 400) << index;
    for (int index : { 2, 5 })
        EXPECT_FLOAT_EQ(at(after, index).left, at(before, index).left + 300) << index;
    for (int index : { 1, 6 })
        EXPECT_FLOAT_EQ(at(after, index).left, at(before, index).left + 200) << index;
    for (int index : { 3, 4 })
        EXPECT_FLOAT_EQ(at(after, index).left, at(before, index).left + 100) << index;
    for (int index : { 13, 14 })
        EXPECT_FLOAT_EQ(at(after, index).left, at(before, index).left) << index;
    // The time boxes share the growth the same way: boxes 1 and 3 move by three quarters, and
    // boxes 0 and 2 by a quarter.
    EXPECT_FLOAT_EQ(after["cboTimes(1)"].left, before["cboTimes(1)"].left + 300);
    EXPECT_FLOAT_EQ(after["cboTimes(3)"].left, before["cboTimes(3)"].left + 300);
    EXPECT_FLOAT_EQ(after["cboTimes(0)"].left, before["cboTimes(0)"].left + 100);
    EXPECT_FLOAT_EQ(after["cboTimes(2)"].left, before["cboTimes(2)"].left + 100);
    // Widths take the whole growth: the filing frame goes from 11355 to 11755 twips, and each list
    // from 11085 to 11485.
    EXPECT_FLOAT_EQ(after["fmeInboxFiling"].width, 11355 + 400);
    EXPECT_FLOAT_EQ(after["lstInboxRules"].width, 11085 + 400);
    EXPECT_FLOAT_EQ(after["lstSentItemsRules"].width, 11085 + 400);
    for (const char* follower : { "fmeSentItems", "fmeTiming", "ToolBar" })
        EXPECT_FLOAT_EQ(after[follower].width, after["fmeInboxFiling"].width) << follower;
    EXPECT_FLOAT_EQ(after["lblDesc"].left, 6210 + 400);
    EXPECT_FLOAT_EQ(after["lblGeneralStatus"].width, 3315 + 400);
    EXPECT_FLOAT_EQ(after["lblFilingStatus"].width, 3315 + 400);
    // The first welcome label moves by half the growth, from 240 to 440 twips.
    EXPECT_FLOAT_EQ(after["lblwelcome(0)"].left, 240 + 200);
    // The welcome frame stays 100 twips narrower than the Inbox list, whatever that list's width.
    EXPECT_FLOAT_EQ(after["fmeWelcome(0)"].width, after["lstInboxRules"].width - 100);
    // Nothing moves up or down; the control frames stay.
    EXPECT_FLOAT_EQ(at(after, 0).top, at(before, 0).top);
    // The Inbox control frame keeps its left edge at 30 twips.
    EXPECT_FLOAT_EQ(after["fmeInboxControl"].left, 30);
    // The pixels follow the twips.
    EXPECT_EQ(command(0)->geometry().left(), qRound(at(after, 0).left / 10.0));
    // The stored width is the minimum plus 400, because the window starts at its minimum size, as
    // the minimum-size test checks.
    EXPECT_EQ(stored(keys::ScreenWidth), QString::number(w.minimumWidthTwips() + 400));
}

TEST_F(MainWindowTest, MakingTheWindowSixHundredTwipsTallerLowersTheRows)
{
    frmMain& w = startWindow(Dpi);
    const Snapshot before = snapshot(w);
    // 60 pixels taller is 600 twips at this DPI.
    w.resize(w.width(), w.height() + 60);
    const Snapshot after = snapshot(w);

    // The timing frame and the button and time-box rows move down by the full 600, and the lists
    // and the filing frame grow by the same amount.
    EXPECT_FLOAT_EQ(after["fmeTiming"].top, 7410 + 600);
    for (int index : { 0, 1, 2, 3, 4, 5, 6, 7, 13, 14 })
        EXPECT_FLOAT_EQ(at(after, index).top, 5620 + 600) << index;
    for (const char* times : { "cboTimes(0)", "cboTimes(1)", "cboTimes(2)", "cboTimes(3)" })
        EXPECT_FLOAT_EQ(after[times].top, 5620 + 600) << times;
    EXPECT_FLOAT_EQ(after["lstInboxRules"].height, 5200 + 600);
    EXPECT_FLOAT_EQ(after["lstSentItemsRules"].height, 5200 + 600);
    EXPECT_FLOAT_EQ(after["fmeInboxFiling"].height, 6085 + 600);
    // The second welcome frame is expected at 5700 twips, a value that does not depend on the 600
    // of growth.
    EXPECT_FLOAT_EQ(after["fmeWelcome(1)"].height, 5800 - 100);
    // Welcome labels 0 and 4 move down by half the growth, 300 twips, while label 3 keeps its top
    // at 480.
    EXPECT_FLOAT_EQ(after["lblwelcome(0)"].top, 1230 + 300);
    EXPECT_FLOAT_EQ(after["lblwelcome(4)"].top, 4050 + 300);
    EXPECT_FLOAT_EQ(after["lblwelcome(3)"].top, 480);
    // The interval button stays inside its frame.
    EXPECT_FLOAT_EQ(at(after, 12).top, at(before, 12).top);
    // The stored height is the minimum plus the 600 twips of growth.
    EXPECT_EQ(stored(keys::ScreenHeight), QString::number(w.minimumHeightTwips() + 600));
}

// The window manager is told the minimum, so a drag stops there in the direction dragged; a size
// asked for below it takes the minimum in that direction.
TEST_F(MainWindowTest, TheWindowDeclaresItsMinimumSizeAndKeepsToIt)
{
    frmMain& w = startWindow(Dpi);
    const QSize minimum = w.size();
    EXPECT_EQ(w.minimumSize(), minimum);
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_EQ(w.windowHandle()->minimumSize(), minimum);
    // The outer size in twips, rounded, must equal the minimum the window declares in twips.
    EXPECT_EQ(QSize(qRound(w.outerWidthTwips()), qRound(w.outerHeightTwips())),
        QSize(w.minimumWidthTwips(), w.minimumHeightTwips()));

    // The size asked for is 30 pixels narrower and 50 shorter than the minimum, and both
    // directions clamp to it.
    w.resize(minimum.width() - 30, minimum.height() - 50);
    EXPECT_EQ(w.size(), minimum);
    // Here the window is 100 pixels wider but still too short: the width is taken and the height
    // stays at the minimum.
    w.resize(minimum.width() + 100, minimum.height() - 50);
    EXPECT_EQ(w.size(), QSize(minimum.width() + 100, minimum.height()));
    const Snapshot after = snapshot(w);
    // 100 pixels is 1000 twips. The timing frame stays at its design top of 7410 because the
    // height did not grow.
    EXPECT_FLOAT_EQ(after["fmeInboxFiling"].width, 11355 + 1000);
    EXPECT_FLOAT_EQ(after["fmeTiming"].top, 7410);
    EXPECT_EQ(stored(keys::ScreenWidth), QString::number(w.minimumWidthTwips() + 1000));
    EXPECT_EQ(stored(keys::ScreenHeight), QString::number(w.minimumHeightTwips()));
}

TEST_F(MainWindowTest, MinimisingAndRestoringNeitherLaysOutNorSaves)
{
    frmMain& w = startWindow(Dpi);
    w.resize(w.width() + 40, w.height());
    const Snapshot before = snapshot(w);
    // This sentinel value shows any write the window makes while it is minimised and restored.
    settings->setValue(keys::ScreenWidth, QStringLiteral("1234"));

    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    // Minimising sets skipNextResize. QTRY_VERIFY polls because the window manager carries out the
    // state change asynchronously.
    EXPECT_TRUE(w.skipNextResize());
    w.showNormal();
    QTRY_VERIFY(!w.isMinimized());
    // Once the window is restored, the pending skip must be used up, and the layout and stored
    // width must be unchanged.
    QTRY_VERIFY(!w.skipNextResize());
    EXPECT_EQ(stored(keys::ScreenWidth), QStringLiteral("1234"));
    EXPECT_FLOAT_EQ(snapshot(w)["fmeInboxFiling"].width, before["fmeInboxFiling"].width);

    // A Resize event that finds the size unchanged writes nothing.
    w.Resize();
    EXPECT_EQ(stored(keys::ScreenWidth), QStringLiteral("1234"));
    EXPECT_TRUE(w.isVisible());
}

// Every shown control of the Inbox panel, and the panel itself, lies inside the window's inner area.
void expectInboxPanelInsideTheWindow(frmMain& w)
{
    QWidget* inner = w.centralWidget();
    auto* panel = w.findChild<QGroupBox*>(QStringLiteral("fmeInboxFiling"));
    // A fatal assertion here returns only from this helper; the calling test goes on.
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(inner->rect().contains(QRect(panel->mapTo(inner, QPoint(0, 0)), panel->size())));
    // isHidden skips only controls hidden explicitly, not those hidden through a hidden ancestor.
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isHidden())
            continue;
        const QRect place(control->mapTo(inner, QPoint(0, 0)), control->size());
        EXPECT_TRUE(inner->rect().contains(place)) << control->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, TheHiddenSentItemsPanelKeepsTheInboxPanelInsideTheWindowAndSurvivesResizes)
{
    // The setting is written before startWindow so that the window reads it as it starts.
    settings->setValue(keys::HideSentItemsPanel, QStringLiteral("Yes"));
    frmMain& w = startWindow(Dpi);
    // The stored sizes are kept so the test can show that hiding the panel does not rewrite them.
    const QString storedHeight = stored(keys::ScreenHeight);
    const QString storedWidth = stored(keys::ScreenWidth);

    EXPECT_TRUE(w.sentItemsHidden());
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeSentItems"))->isHidden());
    Snapshot shot = snapshot(w);
    // The two panels share one place: the Inbox panel has no room to take and keeps its own.
    EXPECT_FLOAT_EQ(shot["fmeInboxFiling"].height, 6085);
    EXPECT_FLOAT_EQ(shot["lstInboxRules"].height, 5200);
    for (int index : { 0, 1, 2, 3, 13 })
        EXPECT_FLOAT_EQ(at(shot, index).top, 5620) << index;
    expectInboxPanelInsideTheWindow(w);
    // While the panel is hidden, the menu action is checked and its caption offers to show the
    // panel.
    auto* hide = child<QAction>(QStringLiteral("mSentItemsHide"));
    EXPECT_TRUE(hide->isChecked());
    EXPECT_EQ(hide->text(), QStringLiteral("Show Sent Items &Panel"));
    for (const char* entry : { "mSentItemsFilingRulesDelete", "mSentItemsFilingRulesLoadFromDB",
             "mSentItemsFilingRulesMoveDown", "mSentItemsFilingRulesMoveUp", "mSentItemsFilingRulesNew",
             "mSentItemsFilingRulesRemove", "mSentItemsFilingRulesReview" })
        EXPECT_FALSE(child<QAction>(QLatin1String(entry))->isVisible()) << entry;
    // Hiding the panel leaves the window's stored size as it was.
    EXPECT_EQ(stored(keys::ScreenHeight), storedHeight);
    EXPECT_EQ(stored(keys::ScreenWidth), storedWidth);

    // Grows the window by 400 twips across and 600 down while the panel is hidden.
    w.resize(w.width() + 40, w.height() + 60);
    shot = snapshot(w);
    EXPECT_TRUE(w.sentItemsHidden());
    EXPECT_FLOAT_EQ(shot["fmeInboxFiling"].height, 6085 + 600);
    EXPECT_FLOAT_EQ(shot["lstInboxRules"].height, 5200 + 600);
    EXPECT_FLOAT_EQ(at(shot, 0).top, 5620 + 600);
    // Button 0 moves from its design left of 8910 by the full 400.
    EXPECT_FLOAT_EQ(at(shot, 0).left, 8910 + 400);
    expectInboxPanelInsideTheWindow(w);

    // Shown and hidden again, everything is as a plain resize would have left it.
    for (int toggle = 0; toggle < 2; ++toggle) {
        // Each click toggles the panel, so two clicks leave it hidden again.
        w.mSentItemsHide_Click();
        shot = snapshot(w);
        EXPECT_FLOAT_EQ(shot["fmeInboxFiling"].height, 6085 + 600);
        EXPECT_FLOAT_EQ(at(shot, 0).top, 5620 + 600);
        expectInboxPanelInsideTheWindow(w);
    }
    EXPECT_TRUE(w.sentItemsHidden());
    // A third click shows the panel: the menu caption flips and the Sent Items entries return.
    w.mSentItemsHide_Click();
    EXPECT_EQ(hide->text(), QStringLiteral("Hide Sent Items &Panel"));
    EXPECT_TRUE(child<QAction>(QStringLiteral("mSentItemsFilingRulesNew"))->isVisible());

    w.mSentItemsHide_Click();
    // The Sent Items list on display keeps its panel through resizes; the Inbox list brings the
    // hidden state back.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules")), Qt::LeftButton);
    auto* sentItemsPanel = child<QGroupBox>(QStringLiteral("fmeSentItems"));
    // Two growth steps, of 20 and 30 pixels, leave the shown Sent Items panel visible even though
    // sentItemsHidden stays true.
    for (const int grow : { 20, 30 }) {
        w.resize(w.width() + grow, w.height() + grow);
        EXPECT_TRUE(sentItemsPanel->isVisible()) << grow;
        EXPECT_TRUE(child<QListWidget>(QStringLiteral("lstSentItemsRules"))->isVisible()) << grow;
    }
    EXPECT_TRUE(w.sentItemsHidden());
    // Showing the Inbox list puts the hidden Sent Items panel back.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    EXPECT_TRUE(sentItemsPanel->isHidden());
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("fmeInboxFiling"))->isVisible());
    // Closing the window stores the hidden setting, which must still read Yes.
    w.close();
    EXPECT_EQ(stored(keys::HideSentItemsPanel), QStringLiteral("Yes"));
}

// The whole text stands inside the label: a centred text wider than its label loses both ends.
void expectFits(const QLabel* label, const QString& text)
{
    EXPECT_EQ(label->text(), text);
    // contentsRect leaves out the label's frame and margins, so the text must fit the space it is
    // actually drawn in.
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->contentsRect().width())
        << text.toStdString() << " in " << label->font().pointSizeF() << " points";
}

TEST_F(MainWindowTest, TheStatusLinesShowTheirLongestTextsWhole)
{
    // Runs at two scales. SCOPED_TRACE tags each failure with the DPI it came from.
    for (const double dpi : { 96.0, 192.0 }) {
        SCOPED_TRACE(dpi);
        frmMain& w = startWindow(dpi);
        auto* general = child<QLabel>(QStringLiteral("lblGeneralStatus"));
        auto* filing = child<QLabel>(QStringLiteral("lblFilingStatus"));
        for (const char* text : { "Sent Items Processing Completed @ 12:59 PM",
                 "There were no Sent Items Messages Found!", "Processing Canceled @ 12:59 PM" }) {
            w.SetGeneralStatus(QLatin1String(text));
            expectFits(general, QLatin1String(text));
        }
        for (const char* text : { "You may wish to check your Sent Items location.",
                 "20,000 Checked, 20,000 Qualified", "20,000 Messages Were Filed" }) {
            w.setFilingStatus(QLatin1String(text));
            expectFits(filing, QLatin1String(text));
        }
        // A short text takes the window's own font again.
        w.SetGeneralStatus(QStringLiteral("Ready"));
        // Long texts may shrink the label's font, so a short text must bring back the window's own
        // font.
        EXPECT_EQ(general->font(), w.font());
        // Closing and resetting the window lets the next pass start a fresh one at the other DPI.
        window->close();
        window.reset();
    }
}

TEST_F(MainWindowTest, EveryCaptionOfTheWindowShowsWhole)
{
    // The interval facility on, so that its choices show too.
    settings->setValue(keys::FilingIntervalChoice, QStringLiteral("1"));
    for (const double dpi : { 96.0, 192.0 }) {
        SCOPED_TRACE(dpi);
        startWindow(dpi);
        // Counts the controls actually checked. The check against 12 keeps the test from passing
        // when it examines nothing.
        int checked = 0;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!control->isVisible())
                continue;
            auto* label = qobject_cast<QLabel*>(control);
            // Word-wrapped labels are skipped because their text is not laid out on one line.
            if (label && !label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                    label->contentsRect().width())
                    << label->objectName().toStdString();
                ++checked;
            } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
                // For check boxes and radio buttons, the size hint covers both the indicator and
                // the caption.
                EXPECT_LE(control->sizeHint().width(), control->width())
                    << control->objectName().toStdString();
                ++checked;
            }
        }
        EXPECT_GE(checked, 12);
        window->close();
        window.reset();
    }
}

// Push buttons show every caption they take whole, in no larger a font than the window's, and the
// Minutes box shows the largest number of minutes, at twice the resolution and with the desktop's
// font larger than the design's.
TEST_F(MainWindowTest, ButtonCaptionsAndTheMinutesFitAtEveryScaleAndFontSize)
{
    // The desktop font is saved so that it can be restored at the end and later tests do not
    // inherit 14 points.
    const QFont desktopFont = QApplication::font();
    // Runs once at the desktop's own size and once at 14 points.
    for (const double points : { desktopFont.pointSizeF(), 14.0 }) {
        QFont larger = desktopFont;
        larger.setPointSizeF(points);
        QApplication::setFont(larger);
        for (const double dpi : { 96.0, 192.0 }) {
            SCOPED_TRACE(testing::Message() << dpi << " DPI, " << points << " points");
            frmMain& w = startWindow(dpi);
            // Buttons whose caption changes at run time are checked against every caption they can
            // take. Any other button is checked against its current text.
            const QHash<QString, QStringList> captions {
                { QStringLiteral("cmdInboxDisplayRules"),
                    { QStringLiteral("Display Filing Rules"), QStringLiteral("Filing Rules Displayed") } },
                { QStringLiteral("cmdInboxFiling(12)"),
                    { QStringLiteral("File Inbox Messages"), QStringLiteral("File Sent Items Messages"),
                        QStringLiteral("Start Filing On Interval"),
                        QStringLiteral("Stop Filing On Interval") } },
                { QStringLiteral("cmdInboxFiling(13)"),
                    { QStringLiteral("Deactivate Filing Rule"), QStringLiteral("Activate Filing Rule") } },
            };
            for (QPushButton* button : w.findChildren<QPushButton*>()) {
                const QStringList shown = captions.value(button->objectName(), { button->text() });
                // Each caption must fit with 8 pixels of the button's width to spare.
                for (const QString& caption : shown)
                    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(caption), button->width() - 8)
                        << button->objectName().toStdString() << ": " << caption.toStdString();
                EXPECT_LE(button->font().pointSizeF(), w.font().pointSizeF())
                    << button->objectName().toStdString();
            }
            // The display buttons draw in no larger a font than the File Messages buttons beside them.
            EXPECT_LE(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules"))->font().pointSizeF(),
                child<QPushButton>(QStringLiteral("cmdFileInboxMessages"))->font().pointSizeF());
            auto* minutes = child<QLineEdit>(QStringLiteral("txtIntervalMin"));
            // 32767 is the largest signed 16-bit value, and it must fit with 4 pixels of the box's
            // width to spare.
            EXPECT_LE(QFontMetrics(minutes->font()).horizontalAdvance(QStringLiteral("32767")),
                minutes->width() - 4);
            window->close();
            window.reset();
        }
    }
    QApplication::setFont(desktopFont);
}

// The outline of a frame: its outermost pixels on the left, right and bottom, where no control
// stands.
QList<QRgb> outline(QWidget* frame)
{
    // Renders the frame to an image. Over the lower half it takes the four leftmost and four
    // rightmost columns, then adds the bottom four rows at full width, so the corner pixels appear
    // twice. The fixed order lets two outlines be compared pixel by pixel.
    const QImage image = frame->grab().toImage();
    QList<QRgb> pixels;
    for (int y = image.height() / 2; y < image.height(); ++y)
        for (int x :
            { 0, 1, 2, 3, image.width() - 4, image.width() - 3, image.width() - 2, image.width() - 1 })
            pixels.append(image.pixel(x, y));
    for (int y = image.height() - 4; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.append(image.pixel(x, y));
    return pixels;
}

TEST_F(MainWindowTest, BothControlFramesDrawTheirOutline)
{
    // Starts the window at the fixture's default DPI.
    startWindow();
    auto* inbox = child<QGroupBox>(QStringLiteral("fmeInboxControl"));
    auto* sentItems = child<QGroupBox>(QStringLiteral("fmeSentItemsControl"));
    // The sizes must match, or the two pixel lists would not line up element by element.
    ASSERT_EQ(inbox->size(), sentItems->size());
    const QList<QRgb> inboxOutline = outline(inbox);
    EXPECT_EQ(inboxOutline, outline(sentItems));
    // The outline is drawn: not every pixel is the window's background.
    const QRgb background = window->palette().color(QPalette::Window).rgb();
    EXPECT_TRUE(std::any_of(
        inboxOutline.begin(), inboxOutline.end(), [background](QRgb pixel) { return pixel != background; }));
}

} // namespace

} // namespace kx::test
