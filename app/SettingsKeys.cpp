#include "app/SettingsKeys.h"

#include "app/Settings.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kx {

namespace {

// Optional minus sign, then at least one decimal digit, nothing else.
bool isWholeNumber(const QString& text)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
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
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(n);
}

ValueForm formOf(const QString& key)
{
    const SettingKey* k = findMainSettingKey(key);
    return k ? k->form : ValueForm::FolderPath;
}

} // namespace

const QList<SettingKey>& mainSettingKeys()
{
    static const QList<SettingKey> table {
        { keys::InboxFolder, ValueForm::FolderPath, QString() },
        { keys::SentItemsFolder, ValueForm::FolderPath, QString() },
        { keys::ScreenState, ValueForm::WindowState, QStringLiteral("0") },
        { keys::ScreenLeft, ValueForm::Twips, QStringLiteral("0") },
        { keys::ScreenTop, ValueForm::Twips, QStringLiteral("0") },
        { keys::ScreenHeight, ValueForm::Twips, QStringLiteral("0") },
        { keys::ScreenWidth, ValueForm::Twips, QStringLiteral("0") },
        { keys::HideSentItemsPanel, ValueForm::YesNo, QStringLiteral("No") },
        { keys::InboxFilingChoice, ValueForm::Check, QStringLiteral("1") },
        { keys::SentItemsFilingChoice, ValueForm::Check, QStringLiteral("0") },
        { keys::FilingIntervalChoice, ValueForm::Check, QStringLiteral("0") },
        { keys::FileUnreadMessages, ValueForm::Check, QStringLiteral("0") },
        { keys::FileReadMessages, ValueForm::Check, QStringLiteral("1") },
        { keys::CheckInboxInterval, ValueForm::Check, QStringLiteral("0") },
        { keys::CheckSentItemsInterval, ValueForm::Check, QStringLiteral("0") },
        { keys::Interval, ValueForm::CustomMinutes, QString() },
        { keys::IntervalOption, ValueForm::IntervalOption, QString() },
        { keys::RepeatRuleDefinitions, ValueForm::Check, QStringLiteral("1") },
    };
    return table;
}

const SettingKey* findMainSettingKey(const QString& name)
{
    for (const SettingKey& k : mainSettingKeys()) {
        if (k.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

bool hasValueForm(ValueForm form, const QString& text)
{
    switch (form) {
    case ValueForm::FolderPath:
        return true;
    case ValueForm::Check:
        return text == u"0" || text == u"1";
    case ValueForm::Twips:
        return wholeNumber32(text).has_value();
    case ValueForm::WindowState:
        return text == u"0" || text == u"2";
    case ValueForm::YesNo:
        return text == u"Yes" || text == u"No";
    case ValueForm::CustomMinutes:
        return true;
    case ValueForm::IntervalOption:
        return text.isEmpty() || text == u"0" || text == u"1" || text == u"2" || text == u"3" || text == u"9";
    }
    return false;
}

QString checkText(bool ticked)
{
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

QString twipsText(double twips)
{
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
    return choice == IntervalChoice::None ? QString() : QString::number(static_cast<int>(choice));
}

double pixelsToTwips(double pixels, double logicalDpi)
{
    return pixels * 1440.0 / logicalDpi;
}

int twipsToPixels(qint32 twips, double logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / 1440.0));
}

MainSettings::MainSettings(const AppFolder& folder)
    : m_appFolder(folder.path())
{
}

QString MainSettings::value(const QString& key) const
{
    const SettingKey* k = findMainSettingKey(key);
    const QString def = k ? k->defaultValue : QString();
    const QString stored = ReadSetting(m_appFolder, SettingsName, MainSection, key, def);
    return hasValueForm(formOf(key), stored) ? stored : def;
}

void MainSettings::setValue(const QString& key, const QString& value) const
{
    WriteSetting(m_appFolder, SettingsName, MainSection, key, value);
}

bool MainSettings::check(const QString& key) const
{
    return value(key) == u"1";
}

void MainSettings::setCheck(const QString& key, bool ticked) const
{
    setValue(key, checkText(ticked));
}

std::optional<qint32> MainSettings::twips(const QString& key) const
{
    const std::optional<qint32> n = wholeNumber32(value(key));
    if (!n || *n == 0)
        return std::nullopt;
    return n;
}

void MainSettings::setTwips(const QString& key, double twips) const
{
    setValue(key, twipsText(twips));
}

StoredWindowState MainSettings::windowState() const
{
    return value(keys::ScreenState) == u"2" ? StoredWindowState::Maximized : StoredWindowState::Normal;
}

void MainSettings::setWindowState(StoredWindowState state) const
{
    setValue(keys::ScreenState, windowStateText(state));
}

bool MainSettings::yes(const QString& key) const
{
    return value(key) == u"Yes";
}

void MainSettings::setYes(const QString& key, bool yes) const
{
    setValue(key, yesNoText(yes));
}

IntervalChoice MainSettings::intervalChoice() const
{
    const QString text = value(keys::IntervalOption);
    return text.isEmpty() ? IntervalChoice::None : static_cast<IntervalChoice>(text.toInt());
}

void MainSettings::setIntervalChoice(IntervalChoice choice) const
{
    setValue(keys::IntervalOption, intervalChoiceText(choice));
}

QString MainSettings::intervalText() const
{
    return value(keys::Interval);
}

void MainSettings::setIntervalText(const QString& text) const
{
    setValue(keys::Interval, text);
}

} // namespace kx
