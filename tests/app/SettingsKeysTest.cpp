/*
 * Tests MainSettings, the typed layer over the main settings file. Each SettingKey maps through a
 * table entry to a name, a value form and a default. Typed getters and setters for twips, window
 * state, Yes/No flags, checks and the interval convert through stored text. Each test gets a fresh
 * temporary folder, so MainSettings starts with no file.
 */
#include "app/SettingsKeys.h"

#include "app/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

namespace {

class SettingsKeys : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Members are built in declaration order, so dir exists before MainSettings is built from its
    // path.
    MainSettings settings { AppFolder(dir.path()) };

    void store(SettingKey key, const QString& value) { ASSERT_TRUE(settings.setValue(key, value)); }
    // storedText gives the text as written, or the marker when the key has no line, so a stored
    // empty value can be told from an absent one.
    QString stored(SettingKey key) const { return settings.storedText(key, QStringLiteral("<absent>")); }
};

} // namespace

// Reading defaults never creates the file, as the last check shows.
TEST_F(SettingsKeys, WithoutAFileStartUpGetsTheFirstStartState)
{
    EXPECT_EQ(settings.windowState(), StoredWindowState::Normal);
    for (const SettingKey k : { keys::ScreenLeft, keys::ScreenTop, keys::ScreenHeight, keys::ScreenWidth })
        EXPECT_FALSE(settings.twips(k).has_value()) << settingEntry(k).name.toStdString();
    EXPECT_FALSE(settings.yes(keys::HideSentItemsPanel));
    EXPECT_TRUE(settings.check(keys::InboxFilingChoice));
    EXPECT_FALSE(settings.check(keys::SentItemsFilingChoice));
    EXPECT_FALSE(settings.check(keys::FilingIntervalChoice));
    EXPECT_TRUE(settings.check(keys::FileReadMessages));
    EXPECT_FALSE(settings.check(keys::FileUnreadMessages));
    EXPECT_FALSE(settings.check(keys::CheckInboxInterval));
    EXPECT_FALSE(settings.check(keys::CheckSentItemsInterval));
    EXPECT_TRUE(settings.check(keys::RepeatRuleDefinitions));
    EXPECT_EQ(settings.intervalText(), QString());
    EXPECT_EQ(settings.intervalChoice(), IntervalChoice::None);
    EXPECT_EQ(settings.value(keys::InboxFolder), QString());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Kestrix.rst")));
}

// value() checks stored text against the key's form exactly, with no trimming or case folding.
// "01" is not "1", and "YES" is not "Yes". ScreenLeft takes only a whole number within signed 32
// bits, so 2147483647 passes and 2147483648 falls back to 0.
TEST_F(SettingsKeys, AStoredValueOfTheWrongFormReadsAsTheDefault)
{
    struct Case
    {
        SettingKey key;
        QString stored;
        QString expected;
    } cases[] = {
        { keys::FileReadMessages, QStringLiteral("0"), QStringLiteral("0") },
        { keys::FileReadMessages, QString(), QStringLiteral("1") },
        { keys::FileReadMessages, QStringLiteral("2"), QStringLiteral("1") },
        { keys::FileReadMessages, QStringLiteral("01"), QStringLiteral("1") },
        { keys::FileUnreadMessages, QStringLiteral("1"), QStringLiteral("1") },
        { keys::FileUnreadMessages, QStringLiteral("yes"), QStringLiteral("0") },
        { keys::ScreenLeft, QStringLiteral("-1200"), QStringLiteral("-1200") },
        { keys::ScreenLeft, QStringLiteral("2147483647"), QStringLiteral("2147483647") },
        { keys::ScreenLeft, QStringLiteral("2147483648"), QStringLiteral("0") },
        { keys::ScreenLeft, QStringLiteral("12.5"), QStringLiteral("0") },
        { keys::ScreenLeft, QStringLiteral("1,200"), QStringLiteral("0") },
        { keys::ScreenLeft, QStringLiteral("-"), QStringLiteral("0") },
        { keys::ScreenState, QStringLiteral("2"), QStringLiteral("2") },
        { keys::ScreenState, QStringLiteral("1"), QStringLiteral("0") },
        { keys::HideSentItemsPanel, QStringLiteral("Yes"), QStringLiteral("Yes") },
        { keys::HideSentItemsPanel, QStringLiteral("YES"), QStringLiteral("No") },
        { keys::IntervalOption, QStringLiteral("3"), QStringLiteral("3") },
        { keys::IntervalOption, QStringLiteral("9"), QStringLiteral("9") },
        { keys::IntervalOption, QStringLiteral("4"), QString() },
        // The custom minutes are kept exactly as typed.
        { keys::Interval, QStringLiteral("45"), QStringLiteral("45") },
        { keys::Interval, QStringLiteral("2.5"), QStringLiteral("2.5") },
        { keys::Interval, QStringLiteral("ten"), QStringLiteral("ten") },
        { keys::Interval, QStringLiteral("99999"), QStringLiteral("99999") },
        { keys::InboxFolder, QStringLiteral("Personal/Inbox"), QStringLiteral("Personal/Inbox") },
    };
    // Every case rewrites its key in the same file, so each reads back only the text it just
    // stored.
    for (const Case& c : cases) {
        SCOPED_TRACE((settingEntry(c.key).name + u'=' + c.stored).toStdString());
        store(c.key, c.stored);
        EXPECT_EQ(settings.value(c.key), c.expected);
    }
}

TEST_F(SettingsKeys, TypedValuesConvertBothWays)
{
    // 1234.5 is stored as 1235 and -1234.5 as -1235, so these halves go away from zero, not to the
    // even neighbour.
    ASSERT_TRUE(settings.setTwips(keys::ScreenLeft, 1234.5));
    ASSERT_TRUE(settings.setTwips(keys::ScreenTop, -1234.5));
    ASSERT_TRUE(settings.setTwips(keys::ScreenWidth, 0.4));
    ASSERT_TRUE(settings.setTwips(keys::ScreenHeight, 9000));
    EXPECT_EQ(stored(keys::ScreenLeft), QStringLiteral("1235"));
    EXPECT_EQ(stored(keys::ScreenTop), QStringLiteral("-1235"));
    EXPECT_EQ(stored(keys::ScreenWidth), QStringLiteral("0"));
    EXPECT_EQ(settings.twips(keys::ScreenLeft), 1235);
    EXPECT_EQ(settings.twips(keys::ScreenTop), -1235);
    EXPECT_EQ(settings.twips(keys::ScreenWidth), std::nullopt); // "0" counts as not stored
    EXPECT_EQ(settings.twips(keys::ScreenHeight), 9000);

    ASSERT_TRUE(settings.setWindowState(StoredWindowState::Maximized));
    ASSERT_TRUE(settings.setYes(keys::HideSentItemsPanel, true));
    ASSERT_TRUE(settings.setCheck(keys::FileReadMessages, false));
    ASSERT_TRUE(settings.setCheck(keys::FileUnreadMessages, true));
    EXPECT_EQ(stored(keys::ScreenState), QStringLiteral("2"));
    EXPECT_EQ(stored(keys::HideSentItemsPanel), QStringLiteral("Yes"));
    EXPECT_EQ(stored(keys::FileReadMessages), QStringLiteral("0"));
    EXPECT_EQ(settings.windowState(), StoredWindowState::Maximized);
    EXPECT_TRUE(settings.yes(keys::HideSentItemsPanel));
    EXPECT_FALSE(settings.check(keys::FileReadMessages));
    EXPECT_TRUE(settings.check(keys::FileUnreadMessages));

    // A filing command stopped for want of an interval leaves "9" and empty minutes.
    ASSERT_TRUE(settings.setIntervalChoice(IntervalChoice::Custom));
    // Empty minutes are stored as an empty value, not removed: stored gives "" rather than the
    // absent marker.
    ASSERT_TRUE(settings.setIntervalText(QString()));
    EXPECT_EQ(stored(keys::IntervalOption), QStringLiteral("9"));
    EXPECT_EQ(stored(keys::Interval), QString());
    EXPECT_EQ(settings.intervalChoice(), IntervalChoice::Custom);
    ASSERT_TRUE(settings.setIntervalChoice(IntervalChoice::HalfHour));
    EXPECT_EQ(settings.intervalChoice(), IntervalChoice::HalfHour);
    // None writes an empty IntervalOption rather than removing the key, matching what value()
    // gives for an unknown option such as "4".
    ASSERT_TRUE(settings.setIntervalChoice(IntervalChoice::None));
    EXPECT_EQ(stored(keys::IntervalOption), QString());
}

TEST(SettingsKeyConversions, Pixels)
{
    // The numbers imply 1440 twips per inch, so one pixel is 15 twips at 96 dpi and 10 at 144 dpi:
    // 100 px gives 1500 and 1000.
    EXPECT_DOUBLE_EQ(pixelsToTwips(100, 96), 1500);
    EXPECT_DOUBLE_EQ(pixelsToTwips(100, 144), 1000);
    EXPECT_EQ(twipsToPixels(1500, 96), 100);
    // Results round to the nearest pixel: 1507 twips is about 100.47 px, giving 100, and -1508 is
    // about -100.53, giving -101.
    EXPECT_EQ(twipsToPixels(1507, 96), 100);
    EXPECT_EQ(twipsToPixels(-1508, 96), -101);
}

TEST(SettingsKeyTable, EveryKeyHasItsEntryAndADefaultOfItsForm)
{
    const QStringList names = { QStringLiteral("InboxFolder"), QStringLiteral("SentItemsFolder"),
        QStringLiteral("ScreenState"), QStringLiteral("ScreenLeft"), QStringLiteral("ScreenTop"),
        QStringLiteral("ScreenHeight"), QStringLiteral("ScreenWidth"), QStringLiteral("HideSentItemsPanel"),
        QStringLiteral("InboxFilingChoice"), QStringLiteral("SentItemsFilingChoice"),
        QStringLiteral("FilingIntervalChoice"), QStringLiteral("FileUnreadMessages"),
        QStringLiteral("FileReadMessages"), QStringLiteral("CheckInboxInterval"),
        QStringLiteral("CheckSentItemsInterval"), QStringLiteral("Interval"),
        QStringLiteral("IntervalOption"), QStringLiteral("RepeatRuleDefinitions") };
    ASSERT_EQ(mainSettingKeys().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        // Casting i assumes the key values are the table indices 0 to n-1, so the names list must
        // follow the key order with one entry per key.
        const SettingEntry& entry = settingEntry(static_cast<SettingKey>(i));
        EXPECT_EQ(entry.name, names.at(i));
        // A default must itself pass its form, or value() would reject its own fallback.
        EXPECT_TRUE(hasValueForm(entry.form, entry.defaultValue)) << entry.name.toStdString();
    }
}

TEST_F(SettingsKeys, KeysAreFoundWhateverTheirCaseInTheFile)
{
    // A file written by hand may spell a key in another case; it is the same key.
    ASSERT_TRUE(WriteProfileValue(AppFolder(dir.path()).settingsFile(), QStringLiteral("MAIN"),
        QStringLiteral("screenleft"), QStringLiteral("720")));
    // The typed getter finds the lowercase line written under MAIN. setTwips then rewrites that
    // same line, since a second ScreenLeft line after it would leave the first read still at 720.
    EXPECT_EQ(settings.twips(keys::ScreenLeft), 720);
    ASSERT_TRUE(settings.setTwips(keys::ScreenLeft, 1440));
    EXPECT_EQ(ReadProfileValue(AppFolder(dir.path()).settingsFile(), QStringLiteral("Main"),
                  QStringLiteral("screenleft"), QString()),
        QStringLiteral("1440"));
}
