#pragma once

#include "app/AppFolder.h"

#include <QList>
#include <QString>
#include <optional>

namespace kx {

// The section of the settings file that holds every key.
inline const QString MainSection = QStringLiteral("Main");

// The keys of section Main: the only way a key reaches the settings file.
enum class SettingKey {
    InboxFolder,
    SentItemsFolder,
    ScreenState,
    ScreenLeft,
    ScreenTop,
    ScreenHeight,
    ScreenWidth,
    HideSentItemsPanel,
    InboxFilingChoice,
    SentItemsFilingChoice,
    FilingIntervalChoice,
    FileUnreadMessages,
    FileReadMessages,
    CheckInboxInterval,
    CheckSentItemsInterval,
    Interval,
    IntervalOption,
    RepeatRuleDefinitions,
};

// The keys by their plain names: keys::InboxFolder.
namespace keys {
using enum SettingKey;
} // namespace keys

// How a key's value is written as text.
enum class ValueForm {
    FolderPath, // any text; empty when the folder has not been located
    Check, // "0" clear, "1" ticked
    Twips, // a 32-bit whole number; "0" counts as not stored
    WindowState, // "0" normal, "2" maximized
    YesNo, // "Yes" or "No"
    CustomMinutes, // any text: the custom minutes exactly as typed, read as a number only when used
    IntervalOption, // empty, "0" to "3" (the interval options), "9" (the custom minutes apply)
};

// One line of the key table.
struct SettingEntry
{
    SettingKey key;
    QString name; // as written in the file
    ValueForm form;
    QString defaultValue;
};

// The complete list of the keys of section Main with their names, forms and defaults, in the
// order of SettingKey.
const QList<SettingEntry>& mainSettingKeys();
const SettingEntry& settingEntry(SettingKey key);

// True when text is a value of the given form.
bool hasValueForm(ValueForm form, const QString& text);

// Conversions between the value forms and the values start-up and shutdown work with.
enum class StoredWindowState { Normal = 0, Maximized = 2 };
enum class IntervalChoice {
    None = -1,
    FifteenMinutes = 0,
    HalfHour = 1,
    OneHour = 2,
    TwoHours = 3,
    Custom = 9
};

QString checkText(bool ticked);
// Rounds to the nearest whole number (halves away from zero), written with no separators.
QString twipsText(double twips);
QString windowStateText(StoredWindowState state);
QString yesNoText(bool yes);
QString intervalChoiceText(IntervalChoice choice);

// Geometry in twips against pixels at a screen's logical resolution (1440 twips per inch).
double pixelsToTwips(double pixels, double logicalDpi);
int twipsToPixels(qint32 twips, double logicalDpi);

// Typed access to section Main of Kestrix.rst in the application folder. Each call reads or
// writes the file afresh; a stored value of the wrong form reads as the key's default. A write
// that fails says so, and writeFailure() tells the user which file and why.
class MainSettings
{
public:
    explicit MainSettings(const AppFolder& folder);

    // The stored text, or the key's default when absent or of the wrong form.
    QString value(SettingKey key) const;
    // The text as it stands in the file, whatever its form; absent when the key is missing.
    QString storedText(SettingKey key, const QString& absent = QString()) const;
    // Writes the text as it is. False when the file could not be written.
    [[nodiscard]] bool setValue(SettingKey key, const QString& value);
    // The line that tells the user why the last write failed.
    QString writeFailure() const;

    bool check(SettingKey key) const;
    [[nodiscard]] bool setCheck(SettingKey key, bool ticked);

    // Nothing when the key is not stored (absent, "0" or of the wrong form).
    std::optional<qint32> twips(SettingKey key) const;
    [[nodiscard]] bool setTwips(SettingKey key, double twips);

    StoredWindowState windowState() const;
    [[nodiscard]] bool setWindowState(StoredWindowState state);

    bool yes(SettingKey key) const;
    [[nodiscard]] bool setYes(SettingKey key, bool yes);

    IntervalChoice intervalChoice() const;
    [[nodiscard]] bool setIntervalChoice(IntervalChoice choice);

    // The custom minutes exactly as typed: empty, a number, or any other text.
    QString intervalText() const;
    [[nodiscard]] bool setIntervalText(const QString& text);

private:
    QString m_file;
    int m_writeError = 0; // errno of the last failed write
};

} // namespace kx
