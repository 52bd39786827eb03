#pragma once

// What the readings of a message that call GMime share: owning pointers to GMime's objects and
// strings, and the parser options every parse and header decode uses.
#include <QString>
#include <gmime/gmime.h>
#include <memory>

namespace kx::mail::detail {

struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree
{
    void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

// GMime's parser options for every parse and header decode; starts GMime on first use.
GMimeParserOptions* parserOptions();

// A UTF-8 C string from GMime as text; empty for none.
QString fromChars(const char* text);

} // namespace kx::mail::detail
