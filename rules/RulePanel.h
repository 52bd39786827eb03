#pragma once

#include "rules/FilingRule.h"
#include "rules/RuleLines.h"

#include <QList>
#include <QString>

namespace kx {

// What the list operations, the filing run and the commands see of one rule panel: the list
// box lines with their identifiers, the highlighted line, what the panel lists with the panel
// frame's caption, the welcome frame over the list, the list's top-level menu caption and the
// toggle captions.
// The main window binds it to widgets; MemoryRulePanel serves tests and the headless command.
class RulePanel
{
public:
    virtual ~RulePanel() = default;

    virtual int count() const = 0;
    virtual QString text(int index) const = 0;
    virtual qint32 itemData(int index) const = 0;
    virtual void clear() = 0;
    virtual void addLine(const QString& text, qint32 itemData) = 0;
    virtual void insertLine(int index, const QString& text, qint32 itemData) = 0;
    virtual void removeLine(int index) = 0;
    virtual void setText(int index, const QString& text) = 0;

    // The highlighted line, -1 when none.
    virtual int selectedIndex() const = 0;
    virtual void setSelectedIndex(int index) = 0;

    // What the panel lists. Setting it gives the panel frame the caption of that mode.
    PanelMode mode() const { return m_mode; }
    void setMode(PanelMode mode, ListKind kind)
    {
        m_mode = mode;
        setCaption(panelCaption(mode, kind));
    }
    // True while the panel lists the rules, which the list commands may then work on and store.
    bool showsRules() const { return m_mode == PanelMode::Rules; }

    virtual QString caption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual bool welcomeVisible() const = 0;
    virtual void setWelcomeVisible(bool visible) = 0;
    virtual QString menuCaption() const = 0;
    virtual void setMenuCaption(const QString& caption) = 0;
    virtual QString toggleButtonCaption() const = 0;
    virtual void setToggleButtonCaption(const QString& caption) = 0;
    virtual QString toggleMenuCaption() const = 0;
    virtual void setToggleMenuCaption(const QString& caption) = 0;

    // Repaints the window around the panel; nothing to do off screen.
    virtual void repaint() { }

    // Whether anyone sees the lines of filed messages that a filing run adds under its caption. A
    // panel that throws them away says false, and the run does not build them.
    virtual bool showsFiledLines() const { return true; }

private:
    PanelMode m_mode = PanelMode::Empty;
};

class MemoryRulePanel : public RulePanel
{
public:
    struct Line
    {
        QString text;
        qint32 itemData = 0;
    };

    int count() const override { return int(m_lines.size()); }
    QString text(int index) const override { return m_lines.at(index).text; }
    qint32 itemData(int index) const override { return m_lines.at(index).itemData; }
    void clear() override
    {
        m_lines.clear();
        m_selected = -1;
    }
    void addLine(const QString& text, qint32 itemData) override { m_lines.append({ text, itemData }); }
    void insertLine(int index, const QString& text, qint32 itemData) override
    {
        m_lines.insert(index, { text, itemData });
    }
    void removeLine(int index) override
    {
        m_lines.removeAt(index);
        if (m_selected == index)
            m_selected = -1;
        else if (m_selected > index)
            --m_selected;
    }
    void setText(int index, const QString& text) override { m_lines[index].text = text; }
    int selectedIndex() const override { return m_selected; }
    void setSelectedIndex(int index) override { m_selected = index; }
    QString caption() const override { return m_caption; }
    void setCaption(const QString& caption) override { m_caption = caption; }
    bool welcomeVisible() const override { return m_welcome; }
    void setWelcomeVisible(bool visible) override { m_welcome = visible; }
    QString menuCaption() const override { return m_menuCaption; }
    void setMenuCaption(const QString& caption) override { m_menuCaption = caption; }
    QString toggleButtonCaption() const override { return m_toggleButton; }
    void setToggleButtonCaption(const QString& caption) override { m_toggleButton = caption; }
    QString toggleMenuCaption() const override { return m_toggleMenu; }
    void setToggleMenuCaption(const QString& caption) override { m_toggleMenu = caption; }

    bool showsFiledLines() const override { return m_showsFiledLines; }
    void setShowsFiledLines(bool shows) { m_showsFiledLines = shows; }

    const QList<Line>& lines() const { return m_lines; }

private:
    QList<Line> m_lines;
    bool m_showsFiledLines = true;
    int m_selected = -1;
    QString m_caption;
    bool m_welcome = true;
    QString m_menuCaption;
    QString m_toggleButton = QStringLiteral("Deactivate Filing Rule");
    QString m_toggleMenu = QStringLiteral("Deactivate Filing Rule");
};

} // namespace kx
