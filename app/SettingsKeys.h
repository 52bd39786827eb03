#pragma once

#include "app/AppFolder.h"

#include <QList>
#include <QString>
#include <optional>

namespace kx {

// The settings name and section every caller of ReadSetting / WriteSetting passes.
inline const QString SettingsName = QStringLiteral("Kestrix");
inline const QString MainSection = QStringLiteral("Main");

// The keys of section Main.
namespace keys {
inline const QString InboxFolder = QStringLiteral("InboxFolder");
inline const QString SentItemsFolder = QStringLiteral("SentItemsFolder");
inline const QString ScreenState = QStringLiteral("ScreenState");
inline const QString ScreenLeft = QStringLiteral("ScreenLeft");
inline const QString ScreenTop = QStringLiteral("ScreenTop");
inline const QString ScreenHeight = QStringLiteral("ScreenHeight");
inline const QString ScreenWidth = QStringLiteral("ScreenWidth");
inline const QString HideSentItemsPanel = QStringLiteral("HideSentItemsPanel");
inline const QString InboxFilingChoice = QStringLiteral("InboxFilingChoice");
inline const QString SentItemsFilingChoice = QStringLiteral("SentItemsFilingChoice");
inline const QString FilingIntervalChoice = QStringLiteral("FilingIntervalChoice");
inline const QString FileUnreadMessages = QStringLiteral("FileUnreadMessages");
inline const QString FileReadMessages = QStringLiteral("FileReadMessages");
inline const QString CheckInboxInterval = QStringLiteral("CheckInboxInterval");
inline const QString CheckSentItemsInterval = QStringLiteral("CheckSentItemsInterval");
inline const QString Interval = QStringLiteral("Interval");
inline const QString IntervalOption = QStringLiteral("IntervalOption");
inline const QString RepeatRuleDefinitions = QStringLiteral("RepeatRuleDefinitions");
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

struct SettingKey
{
    QString name;
    ValueForm form;
    QString defaultValue;
};

// The complete list of the keys of section Main with their forms and defaults.
const QList<SettingKey>& mainSettingKeys();
// The entry of a key (names matched without regard to case), or null for an unknown key.
const SettingKey* findMainSettingKey(const QString& name);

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
// writes the file afresh; a stored value of the wrong form reads as the key's default, and a
// failed write is ignored.
class MainSettings
{
public:
    explicit MainSettings(const AppFolder& folder);

    // The stored text, or the key's default when absent or of the wrong form.
    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& value) const;

    bool check(const QString& key) const;
    void setCheck(const QString& key, bool ticked) const;

    // Nothing when the key is not stored (absent, "0" or of the wrong form).
    std::optional<qint32> twips(const QString& key) const;
    void setTwips(const QString& key, double twips) const;

    StoredWindowState windowState() const;
    void setWindowState(StoredWindowState state) const;

    bool yes(const QString& key) const;
    void setYes(const QString& key, bool yes) const;

    IntervalChoice intervalChoice() const;
    void setIntervalChoice(IntervalChoice choice) const;

    // The custom minutes exactly as typed: empty, a number, or any other text.
    QString intervalText() const;
    void setIntervalText(const QString& text) const;

    const QString& appFolder() const { return m_appFolder; }

private:
    QString m_appFolder;
};

} // namespace kx
