/*
 * Pins down three numeric helpers. numericValue accepts a whole string only if it is one finite
 * decimal number, and leadingNumber reads whatever number starts a string and ignores the rest.
 * roundHalfToEven and toInt16 turn a double into a 16-bit integer by banker's rounding with a
 * range check.
 */
#include "app/NumericText.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace kx;

TEST(NumericText, WhatCountsAsANumber)
{
    const struct
    {
        QString text;
        // nullopt means the text is rejected; 0.0 is a real result, as when 1e-999 underflows to
        // zero.
        std::optional<double> value;
    } cases[] = {
        { QStringLiteral("10"), 10.0 }, { QStringLiteral("1e1"), 10.0 }, { QStringLiteral("1E+1"), 10.0 },
        { QStringLiteral("250e-2"), 2.5 }, { QStringLiteral("-2.5"), -2.5 }, { QStringLiteral("+7"), 7.0 },
        { QStringLiteral(".5"), 0.5 }, { QStringLiteral("5."), 5.0 }, { QStringLiteral(" \t10\t "), 10.0 },
        { QStringLiteral(""), std::nullopt }, { QStringLiteral(" "), std::nullopt },
        { QStringLiteral("."), std::nullopt }, { QStringLiteral("-"), std::nullopt },
        { QStringLiteral("e1"), std::nullopt }, { QStringLiteral("1e"), std::nullopt },
        { QStringLiteral("1e+"), std::nullopt }, { QStringLiteral("10 days"), std::nullopt },
        { QStringLiteral("1,000"), std::nullopt }, { QStringLiteral("0x10"), std::nullopt },
        { QStringLiteral("inf"), std::nullopt }, { QStringLiteral("nan"), std::nullopt },
        { QStringLiteral("1e999"), std::nullopt }, { QStringLiteral("1e-999"), 0.0 },
        { QStringLiteral("1 0"), std::nullopt },
        // Only spaces and tabs are blanks; other spaces and other digits make no number.
        { QString(QChar(0x00A0)) + QStringLiteral("10"), std::nullopt },
        { QStringLiteral("10") + QChar(0x3000), std::nullopt },
        { QString::fromUtf8("\xd9\xa1\xd9\xa0"), std::nullopt }, // Arabic-Indic one, zero
        { QString::fromUtf8("\xef\xbc\x91"), std::nullopt }, // fullwidth one
    };
    // SCOPED_TRACE labels any failure with its input text, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(numericValue(c.text), c.value);
    }
}

// Unlike numericValue, leadingNumber never fails: text with no leading number gives 0, and an
// incomplete exponent is dropped, so "1ex" reads as 1 while "1e1x" reads as 10.
TEST(NumericText, LeadingNumber)
{
    const struct
    {
        QString text;
        double value;
    } cases[] = {
        { QStringLiteral("45"), 45.0 },
        { QStringLiteral("2.5"), 2.5 },
        { QStringLiteral("ten"), 0.0 },
        { QStringLiteral(""), 0.0 },
        { QStringLiteral(" 12 minutes"), 12.0 },
        { QStringLiteral("1e1x"), 10.0 },
        { QStringLiteral("1ex"), 1.0 },
        { QStringLiteral("-3.5."), -3.5 },
        { QStringLiteral("x12"), 0.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(leadingNumber(c.text), c.value);
    }
    // Overflow here gives an infinity of the matching sign, where numericValue rejects 1e999
    // outright.
    EXPECT_TRUE(std::isinf(leadingNumber(QStringLiteral("9e999"))));
    EXPECT_TRUE(std::isinf(leadingNumber(QStringLiteral("-9e999 min"))));
}

TEST(NumericText, HalvesGoToTheEvenNeighbour)
{
    const struct
    {
        double value;
        double rounded;
    } cases[] = {
        { 0.5, 0.0 },
        { 1.5, 2.0 },
        { 2.5, 2.0 },
        { 3.5, 4.0 },
        { -2.5, -2.0 },
        { -3.5, -4.0 },
        { 2.49, 2.0 },
        { 2.51, 3.0 },
        { -0.4, 0.0 },
        { 32767.5, 32768.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfToEven(c.value), c.rounded);
    }
    // toInt16 rounds before it range-checks: 32767.5 rounds to the even 32768, which is out of
    // range, while -32768.5 rounds to the even -32768, which is in range.
    EXPECT_EQ(toInt16(32767.4), qint16(32767));
    EXPECT_EQ(toInt16(32767.5), std::nullopt);
    EXPECT_EQ(toInt16(-32768.5), qint16(-32768));
    EXPECT_EQ(toInt16(-32769.0), std::nullopt);
    EXPECT_EQ(toInt16(std::numeric_limits<double>::infinity()), std::nullopt);
}
