#pragma once

#include "app/AppFolder.h"

#include <QString>
#include <QStringList>

namespace kx {

// What the recent-value lists see of an editable drop-down box: its text and its list of
// entries. The rule dialogs bind it to an editable QComboBox; MemoryDropdownBox serves tests.
class DropdownBox
{
public:
    virtual ~DropdownBox() = default;

    virtual QString text() const = 0;
    virtual int count() const = 0;
    virtual QString entry(int index) const = 0;
    virtual void addEntry(const QString& text) = 0;
    virtual void insertEntry(int index, const QString& text) = 0;
    virtual void removeEntry(int index) = 0;

    QStringList entries() const;
};

class MemoryDropdownBox : public DropdownBox
{
public:
    MemoryDropdownBox() = default;
    explicit MemoryDropdownBox(QString text, QStringList entries = {});

    QString text() const override { return m_text; }
    void setText(const QString& text) { m_text = text; }
    int count() const override { return int(m_entries.size()); }
    QString entry(int index) const override { return m_entries.at(index); }
    void addEntry(const QString& text) override { m_entries.append(text); }
    void insertEntry(int index, const QString& text) override { m_entries.insert(index, text); }
    void removeEntry(int index) override { m_entries.removeAt(index); }

private:
    QString m_text;
    QStringList m_entries;
};

// The two lists, each shared by the Inbox and the Sent Items rule dialogs.
inline const QString FilingRuleTitlesList = QStringLiteral("FilingRuleTitles");
inline const QString FilingFoldersList = QStringLiteral("FilingFolders");

// Appends the entries of the list file to the box's list. The list is not cleared first and
// the box's text is not changed. A missing, empty or unreadable file adds nothing.
void LoadDropdownList(DropdownBox& box, const AppFolder& folder, const QString& name);

// Moves the box's text (when not empty) to the top of its list, then writes the list.
// False, with errno set, when the file could not be written; it then keeps its old contents
// (notWrittenText tells the user).
[[nodiscard]] bool StoreDropdownList(DropdownBox& box, const AppFolder& folder, const QString& name);

// Writes the box's list as it stands, without putting the box's text back.
[[nodiscard]] bool WriteDropdownList(const DropdownBox& box, const AppFolder& folder, const QString& name);

// Removes entry index from the box's list and writes the list, so that the removed text does not
// come back even while it is still the box's text. An index outside the list only writes.
[[nodiscard]] bool RemoveDropdownEntry(
    DropdownBox& box, int index, const AppFolder& folder, const QString& name);

// The file's line: each entry as its length in characters (two digits) followed by its text;
// entries of 100 or more characters are left out.
QString formatDropdownLine(const QStringList& entries);
// The entries a line holds, read up to the first entry that cannot be read.
QStringList parseDropdownLine(const QString& line);

} // namespace kx
