/*
 * Describes every key of section Main of the settings file and gives typed access to those keys
 * through MainSettings. mainSettingKeys holds one row per SettingKey in enum order, and
 * settingEntry indexes that table by the enum's value. Reads go from value to storedText to
 * ReadProfileValue, and they fall back to the row's default when the stored text fails
 * hasValueForm. Writes go from setValue to WriteProfileValue, which records errno for
 * writeFailure. The typed getters and setters use the *Text helpers to convert between the stored
 * forms and bools, twips, window states and interval choices.
 */
#include "app/SettingsKeys.h"

#include "app/AppFiles.h"
#include "app/AtomicFile.h"
#include "app/Settings.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

namespace kx {

namespace {

// Optional minus sign, then at least one decimal digit, nothing else.
bool isWholeNumber(const QString& text)
{
    // A lone "-" or an empty text has no digit and is rejected. "+5", " 5" and "1.0" fail in the
    // digit loop below.
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        // Only ASCII digits pass, so toLongLong later sees no sign other than a leading minus, no
        // blanks and no grouping.
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

std::optional<qint32> wholeNumber32(const QString& text)
{
    if (!isWholeNumber(text))
        return std::nullopt;
    bool ok = false;
    // ok catches numbers too large for 64 bits, and the range check rejects the rest outside
    // qint32. For example, "2147483648" gives nothing, while "-2147483648" is kept.
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(n);
}

} // namespace

const QList<SettingEntry>& mainSettingKeys()
{
    // The table is built once, on the first call. Each row's position must equal its key's enum
    // value, because settingEntry indexes by that value, so a new key needs its row at the
    // matching place.
    static const QList<SettingEntry> table {
        { SettingKey::InboxFolder, QStringLiteral("InboxFolder"), ValueForm::FolderPath, QString() },
        { SettingKey::SentItemsFolder, QStringLiteral("SentItemsFolder"), ValueForm::FolderPath, QString() },
        { SettingKey::ScreenState, QStringLiteral("ScreenState"), ValueForm::WindowState,
            QStringLiteral("0") },
        { SettingKey::ScreenLeft, QStringLiteral("ScreenLeft"), ValueForm::Twips, QStringLiteral("0") },
        { SettingKey::ScreenTop, QStringLiteral("ScreenTop"), ValueForm::Twips, QStringLiteral("0") },
        { SettingKey::ScreenHeight, QStringLiteral("ScreenHeight"), ValueForm::Twips, QStringLiteral("0") },
        { SettingKey::ScreenWidth, QStringLiteral("ScreenWidth"), ValueForm::Twips, QStringLiteral("0") },
        { SettingKey::HideSentItemsPanel, QStringLiteral("HideSentItemsPanel"), ValueForm::YesNo,
            QStringLiteral("No") },
        { SettingKey::InboxFilingChoice, QStringLiteral("InboxFilingChoice"), ValueForm::Check,
            QStringLiteral("1") },
        { SettingKey::SentItemsFilingChoice, QStringLiteral("SentItemsFilingChoice"), ValueForm::Check,
            QStringLiteral("0") },
        { SettingKey::FilingIntervalChoice, QStringLiteral("FilingIntervalChoice"), ValueForm::Check,
            QStringLiteral("0") },
        { SettingKey::FileUnreadMessages, QStringLiteral("FileUnreadMessages"), ValueForm::Check,
            QStringLiteral("0") },
        { SettingKey::FileReadMessages, QStringLiteral("FileReadMessages"), ValueForm::Check,
            QStringLiteral("1") },
        { SettingKey::CheckInboxInterval, QStringLiteral("CheckInboxInterval"), ValueForm::Check,
            QStringLiteral("0") },
        { SettingKey::CheckSentItemsInterval, QStringLiteral("CheckSentItemsInterval"), ValueForm::Check,
            QStringLiteral("0") },
        { SettingKey::Interval, QStringLiteral("Interval"), ValueForm::CustomMinutes, QString() },
        { SettingKey::IntervalOption, QStringLiteral("IntervalOption"), ValueForm::IntervalOption,
            QString() },
        { SettingKey::RepeatRuleDefinitions, QStringLiteral("RepeatRuleDefinitions"), ValueForm::Check,
            QStringLiteral("1") },
    };
    return table;
}

const SettingEntry& settingEntry(SettingKey key)
{
    const QList<SettingEntry>& table = mainSettingKeys();
    // Q_ASSERT is checked only in debug builds; the lookup itself relies on the table order alone.
    Q_ASSERT(table.at(static_cast<int>(key)).key == key);
    return table.at(static_cast<int>(key));
}

bool hasValueForm(ValueForm form, const QString& text)
{
    switch (form) {
    // FolderPath and CustomMinutes accept any text, so for them no stored value is ever replaced
    // by the default.
    case ValueForm::FolderPath:
        return true;
    case ValueForm::Check:
        return text == u"0" || text == u"1";
    // Any whole number that fits in 32 bits passes, "0" included; twips() then treats 0 as not
    // stored.
    case ValueForm::Twips:
        return wholeNumber32(text).has_value();
    case ValueForm::WindowState:
        return text == u"0" || text == u"2";
    case ValueForm::YesNo:
        return text == u"Yes" || text == u"No";
    case ValueForm::CustomMinutes:
        return true;
    case ValueForm::IntervalOption:
        // An empty text stands for IntervalChoice::None, and the digits are the enum values of the
        // other choices.
        return text.isEmpty() || text == u"0" || text == u"1" || text == u"2" || text == u"3" || text == u"9";
    }
    // This is reached only for a form outside the enumerators, which then counts as matching no
    // text.
    return false;
}

QString checkText(bool ticked)
{
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

QString twipsText(double twips)
{
    // llround rounds halves away from zero, so 1234.5 gives "1235" and -0.5 gives "-1".
    return QString::number(std::llround(twips));
}

QString windowStateText(StoredWindowState state)
{
    return QString::number(static_cast<int>(state));
}

QString yesNoText(bool yes)
{
    return yes ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString intervalChoiceText(IntervalChoice choice)
{
    // None writes an empty value rather than "-1", which matches the empty text that hasValueForm
    // accepts. Custom writes "9".
    return choice == IntervalChoice::None ? QString() : QString::number(static_cast<int>(choice));
}

double pixelsToTwips(double pixels, double logicalDpi)
{
    // There are 1440 twips per inch, so 96 pixels at 96 dpi give 1440 twips.
    return pixels * 1440.0 / logicalDpi;
}

int twipsToPixels(qint32 twips, double logicalDpi)
{
    // At 144 dpi, 1440 twips give 144 pixels. lround rounds halves away from zero.
    return static_cast<int>(std::lround(twips * logicalDpi / 1440.0));
}

MainSettings::MainSettings(const AppFolder& folder)
    : m_file(folder.settingsFile())
{
}

QString MainSettings::value(SettingKey key) const
{
    const SettingEntry& entry = settingEntry(key);
    // The default is passed as the absent value, so a missing key and a malformed one both end at
    // the default.
    const QString stored = storedText(key, entry.defaultValue);
    return hasValueForm(entry.form, stored) ? stored : entry.defaultValue;
}

QString MainSettings::storedText(SettingKey key, const QString& absent) const
{
    return ReadProfileValue(m_file, MainSection, settingEntry(key).name, absent);
}

bool MainSettings::setValue(SettingKey key, const QString& value)
{
    // errno is cleared first so that a failure setting no errno records 0 rather than a stale
    // value; WriteProfileValue turns a 0 after a failed read into EIO.
    errno = 0;
    if (WriteProfileValue(m_file, MainSection, settingEntry(key).name, value))
        return true;
    // Only a failure updates m_writeError. A later success leaves it alone, so writeFailure always
    // describes the most recent failed write.
    m_writeError = errno;
    return false;
}

QString MainSettings::writeFailure() const
{
    return notWrittenText(m_file, appFileErrorText(m_writeError));
}

bool MainSettings::check(SettingKey key) const
{
    return value(key) == u"1";
}

bool MainSettings::setCheck(SettingKey key, bool ticked)
{
    return setValue(key, checkText(ticked));
}

std::optional<qint32> MainSettings::twips(SettingKey key) const
{
    // value has already turned malformed text into the default "0", so absent, malformed and "0"
    // all give nothing.
    const std::optional<qint32> n = wholeNumber32(value(key));
    if (!n || *n == 0)
        return std::nullopt;
    return n;
}

bool MainSettings::setTwips(SettingKey key, double twips)
{
    return setValue(key, twipsText(twips));
}

StoredWindowState MainSettings::windowState() const
{
    // Any text other than "2" reads as Normal; value has already replaced a malformed one with the
    // default "0".
    return value(keys::ScreenState) == u"2" ? StoredWindowState::Maximized : StoredWindowState::Normal;
}

bool MainSettings::setWindowState(StoredWindowState state)
{
    return setValue(keys::ScreenState, windowStateText(state));
}

bool MainSettings::yes(SettingKey key) const
{
    return value(key) == u"Yes";
}

bool MainSettings::setYes(SettingKey key, bool yes)
{
    return setValue(key, yesNoText(yes));
}

IntervalChoice MainSettings::intervalChoice() const
{
    const QString text = value(keys::IntervalOption);
    // value returns only the empty text or one of "0" to "3" and "9", so toInt always lands on an
    // enumerator.
    return text.isEmpty() ? IntervalChoice::None : static_cast<IntervalChoice>(text.toInt());
}

bool MainSettings::setIntervalChoice(IntervalChoice choice)
{
    return setValue(keys::IntervalOption, intervalChoiceText(choice));
}

QString MainSettings::intervalText() const
{
    // The text comes back exactly as stored, since CustomMinutes accepts any form. Only an absent
    // key gives the empty default.
    return value(keys::Interval);
}

bool MainSettings::setIntervalText(const QString& text)
{
    // The text is written as it is; a line break in it makes WriteProfileValue fail with EINVAL.
    return setValue(keys::Interval, text);
}

} // namespace kx
