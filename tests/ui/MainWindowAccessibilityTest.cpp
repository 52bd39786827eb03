#include "AccessibleNames.h"
#include "MainWindowFixture.h"

#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace kx::test {

namespace {

using ui::frmMain;

class MainWindowAccessibility : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        settings->setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX"));
        addStandardRules();
    }

    QCheckBox* facility() const { return child<QCheckBox>(QStringLiteral("chkFilingInterval")); }

    // Runs one of the accessibility bus's actions on a control, as a screen reader does.
    static void doAccessibleAction(QWidget* control, const QString& action)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(action))
            << actions->actionNames().join(u',').toStdString();
        actions->doAction(action);
    }
};

// Captions that change are announced as they read now: the display buttons, the interval button,
// the toggle button and the interval frame.
TEST_F(MainWindowAccessibility, NamesFollowEveryCaptionTheWindowShows)
{
    frmMain& w = startWindow();
    expectNamesFollowCaptions(w);
    auto* timing = child<QGroupBox>(QStringLiteral("fmeTiming"));
    EXPECT_EQ(announcedName(*timing), QStringLiteral("'File On Time Interval' Facility  Disabled"));

    const auto expectAnnounced = [](QWidget* control) {
        EXPECT_EQ(announcedName(*control), shownCaption(*control)) << control->objectName().toStdString();
        EXPECT_EQ(control->accessibleName(), QString()) << control->objectName().toStdString();
    };
    // The display buttons after the Sent Items list is shown.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules")), Qt::LeftButton);
    for (const char* name : { "cmdInboxDisplayRules", "cmdSentItemsDisplayRules" })
        expectAnnounced(child<QPushButton>(QLatin1String(name)));
    EXPECT_EQ(announcedName(*child<QPushButton>(QStringLiteral("cmdSentItemsDisplayRules"))),
        QStringLiteral("Filing Rules Displayed"));
    // The toggle button after an inactive rule is clicked.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdInboxDisplayRules")), Qt::LeftButton);
    clickLine(ListKind::Inbox, QStringLiteral("Dormant"));
    EXPECT_EQ(announcedName(*command(13)), QStringLiteral("Activate Filing Rule"));
    // The interval frame and button as the facility comes on and interval filing starts.
    QTest::mouseClick(facility(), Qt::LeftButton);
    EXPECT_EQ(announcedName(*timing), QStringLiteral("'File On Time Interval' Facility Enabled"));
    EXPECT_EQ(announcedName(*command(12)), QStringLiteral("Start Filing On Interval"));
    QTest::mouseClick(command(12), Qt::LeftButton);
    EXPECT_EQ(announcedName(*command(12)), QStringLiteral("Stop Filing On Interval"));
    expectNamesFollowCaptions(w);
    // Controls without a caption keep a short description.
    EXPECT_EQ(announcedName(*list(ListKind::Inbox)), QStringLiteral("Inbox filing rules"));
    EXPECT_EQ(announcedName(*child<QLineEdit>(QStringLiteral("txtIntervalMin"))),
        QStringLiteral("Custom interval in minutes"));
}

// The facility box does what a click does whatever toggles it: the mouse, the space bar, or the
// accessibility bus's toggle action.
TEST_F(MainWindowAccessibility, TheFacilityBoxRunsItsCommandFromTheAccessibilityBusAsFromAClick)
{
    frmMain& w = startWindow();
    auto* timing = child<QGroupBox>(QStringLiteral("fmeTiming"));
    const auto expectLook = [&](bool on) {
        EXPECT_EQ(facility()->isChecked(), on);
        EXPECT_EQ(timing->title(),
            on ? QStringLiteral("     'File On Time Interval' Facility Enabled")
               : QStringLiteral("     'File On Time Interval' Facility Disabled"));
        EXPECT_EQ(command(12)->isVisible(), on);
        EXPECT_EQ(child<QPushButton>(QStringLiteral("cmdFileInboxMessages"))->isEnabled(), !on);
    };
    doAccessibleAction(facility(), QAccessibleActionInterface::toggleAction());
    expectLook(true);
    doAccessibleAction(facility(), QAccessibleActionInterface::toggleAction());
    expectLook(false);
    // The keyboard's space bar on the focused box.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    facility()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    expectLook(true);

    // An interval option chosen through the bus empties the custom minutes, as its click does.
    auto* minutes = child<QLineEdit>(QStringLiteral("txtIntervalMin"));
    minutes->setText(QStringLiteral("45"));
    auto* hour = child<QRadioButton>(QStringLiteral("optInterval(2)"));
    ASSERT_FALSE(hour->isChecked());
    doAccessibleAction(hour, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(hour->isChecked());
    EXPECT_EQ(minutes->text(), QString());
}

} // namespace

} // namespace kx::test
